// The report of a Minimize run, written by the searcher's own report writer from a searcher
// that carries the run's outcome, so that every front end writes the same lines.
#include <algorithm>
#include <climits>
#include <iterator>

#include "tovsearch/minimize.h"
#include "tovsearch/tovsearch.h"

namespace tovsearch {

namespace {

constexpr EndState kEndStates[] = {
    EndState::NotRun,      EndState::Converged,       EndState::StepLimit,
    EndState::Budget,      EndState::TimeLimit,       EndState::Stopped,
    EndState::Interrupted, EndState::ObjectiveFailed, EndState::GridEvaluated};

// The report's state codes: the searcher's STATE_CONVERGED and STATE_STOPPED where they apply,
// codes of their own for the other ends.
int StateCode(EndState end) {
  switch (end) {
    case EndState::Converged:
      return STATE_CONVERGED;
    case EndState::Stopped:
      return STATE_STOPPED;
    case EndState::StepLimit:
      return 1;
    case EndState::NotRun:
      return 2;
    case EndState::Interrupted:
      return 5;
    case EndState::Budget:
      return 6;
    case EndState::TimeLimit:
      return 7;
    case EndState::ObjectiveFailed:
      return 8;
    case EndState::GridEvaluated:
      return 9;
  }
  return 2;
}

}  // namespace

const char* EndStateText(EndState state) {
  switch (state) {
    case EndState::NotRun:
      return "not started";
    case EndState::Converged:
      return "converged";
    case EndState::StepLimit:
      return "step limit reached";
    case EndState::Budget:
      return "evaluation budget spent";
    case EndState::TimeLimit:
      return "time limit reached";
    case EndState::Stopped:
      return "stopped";
    case EndState::Interrupted:
      return "interrupted";
    case EndState::ObjectiveFailed:
      return "objective failed";
    case EndState::GridEvaluated:
      return "every grid point evaluated";
  }
  return "unknown";
}

int WriteReport(const std::string& file, std::span<const Bound> bounds, const Options& options,
                const Result& result, EndState end, double elapsedSeconds,
                const std::string& comment) {
  static _NameItem scenarioNames[] = {
      {"0 (fixed windows)", 0},
      {"1 (adaptive windows)", 1},
      {"2 (adaptive windows with line search)", 2},
  };
  static _NameItem stateNames[std::size(kEndStates)] = {};
  static const bool named = [] {
    for (std::size_t i = 0; i < std::size(kEndStates); ++i) {
      stateNames[i] = {EndStateText(kEndStates[i]), StateCode(kEndStates[i])};
    }
    return true;
  }();
  (void)named;

  CTovSearcher carrier;
  for (const Bound& b : bounds) carrier.AddArg(b.lower, b.upper);
  if (!result.x.empty()) {
    carrier.m_center = CTovPoint(result.x.data(), static_cast<int>(result.x.size()), result.value);
  }
  carrier.m_steps = result.steps;
  carrier.m_calls = static_cast<int>(std::min<long long>(result.evaluations, INT_MAX));
  carrier.m_comment = comment.c_str();
  _ThreadInfo info{};
  info.scenarioNames = scenarioNames;
  info.scenarioCount = static_cast<int>(std::size(scenarioNames));
  info.stateNames = stateNames;
  info.stateCount = static_cast<int>(std::size(stateNames));
  info.maxSteps = options.max_steps;
  info.maxPoints = options.points;
  info.scenario = options.scenario;
  info.state = StateCode(end);
  info.elapsed = elapsedSeconds;
  carrier.WriteResalt(&info, file.c_str());
  return carrier.m_reportError;
}

}  // namespace tovsearch
