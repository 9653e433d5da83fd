// The human-readable summary printed after a run.
#include <cmath>
#include <string>

#include "app/output/run_outcome.h"

namespace tov_app {

namespace {

void PrintProblem(std::FILE* out, const Options& o) {
  std::string what;
  if (!o.expr.empty()) {
    what = "formula " + o.expr;
  } else if (!o.command.empty()) {
    what = "command " + o.command;
  } else {
    what = o.function->name;
  }
  if (!o.named) {
    std::fprintf(out, "function     %s, %d argument%s in [%g, %g]\n", what.c_str(), o.dimension,
                 o.dimension == 1 ? "" : "s", o.lower, o.upper);
    return;
  }
  std::fprintf(out, "function     %s, arguments", what.c_str());
  for (std::size_t i = 0; i < o.arguments.size(); ++i) {
    const Argument& a = o.arguments[i];
    if (a.lower == a.upper) {
      std::fprintf(out, "%s %s = %.10g (fixed)", i == 0 ? "" : ",", a.name.c_str(), a.lower);
      continue;
    }
    std::fprintf(out, "%s %s in [%g, %g]", i == 0 ? "" : ",", a.name.c_str(), a.lower, a.upper);
    if (a.integer || a.log) {
      std::fprintf(out, " (%s)", a.integer ? (a.log ? "int,log" : "int") : "log");
    }
  }
  std::fprintf(out, "\n");
}

}  // namespace

std::string EndText(const RunOutcome& outcome) {
  const std::string text = tovsearch::EndStateText(outcome.end);
  if (outcome.end != tovsearch::EndState::Converged &&
      outcome.end != tovsearch::EndState::ObjectiveFailed) {
    return text;  // the limits and the stops: the state says it all
  }
  // The reason, without the notes after it (a trace that could not be written), which the
  // program reports on lines of their own.
  const std::string& message = outcome.result.message;
  const std::string reason = message.substr(0, message.find("; "));
  if (reason.empty() || reason == text || reason == tovsearch::EndStateName(outcome.end)) {
    return text;
  }
  return text + " (" + reason + ")";
}

void PrintSummary(std::FILE* out, const Options& o, const RunOutcome& outcome) {
  const tovsearch::Result& r = outcome.result;
  PrintProblem(out, o);
  std::fprintf(out, "scenario     %d (%s)\n", o.scenario, ScenarioName(o.scenario));
  std::fprintf(out, "seed         %u\n", r.seed);
  if (!r.x.empty()) {
    std::fprintf(out, "best value   %.10g\n", r.value);
    std::fprintf(out, "best point   ");
    for (std::size_t i = 0; i < r.x.size(); ++i) {
      if (o.named) {
        std::fprintf(out, i == 0 ? "%s=%.10g" : ", %s=%.10g", o.arguments[i].name.c_str(), r.x[i]);
      } else {
        std::fprintf(out, i == 0 ? "%.10g" : ", %.10g", r.x[i]);
      }
    }
    std::fprintf(out, "\n");
  } else {
    std::fprintf(out, "best value   none\n");
    std::fprintf(out, "best point   none\n");
  }
  std::fprintf(out, "steps        %d of %d\n", r.steps, o.steps);
  std::fprintf(out, "evaluations  %lld\n", r.evaluations);
  if (!o.command.empty()) std::fprintf(out, "failed       %lld\n", outcome.failedEvaluations);
  if (r.restarts > 0) std::fprintf(out, "restarts     %d\n", r.restarts);
  std::fprintf(out, "end state    %s\n", EndText(outcome).c_str());
  std::fprintf(out, "elapsed      %.3f s\n", outcome.seconds);
}

}  // namespace tov_app
