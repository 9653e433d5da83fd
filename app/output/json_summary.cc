// The summary as one JSON object (--json): fixed keys, documented in the README.
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/output/run_outcome.h"

namespace tov_app {

namespace {

// JSON has no NaN or infinity: NaN becomes null, an infinity the string "inf" or "-inf" (which
// Python's float() and most readers take back), so that -inf is not mistaken for no value.
nlohmann::json Number(double value) {
  if (std::isnan(value)) return nullptr;
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return value;
}

// An integer argument's value as a JSON integer; any other as a number.
nlohmann::json Coordinate(const Argument& a, double value) {
  if (a.integer && std::isfinite(value) && std::fabs(value) < 9e18) {
    return static_cast<long long>(value);
  }
  return Number(value);
}

// The argument's kind, for the arguments that have one.
const char* KindName(const Argument& a) {
  if (a.lower == a.upper) return "fixed";
  if (a.integer) return a.log ? "int,log" : "int";
  return a.log ? "log" : nullptr;
}

nlohmann::json AskedFor(const Options& o) {
  nlohmann::json asked;
  if (!o.expr.empty()) {
    asked["expr"] = o.expr;
  } else if (!o.command.empty()) {
    asked["command"] = o.command;
    asked["eval_timeout"] = o.evalTimeout;
  } else {
    asked["function"] = o.function->name;
  }
  nlohmann::json arguments = nlohmann::json::array();
  for (const Argument& a : o.arguments) {
    nlohmann::json argument = {{"name", a.name}, {"lower", a.lower}, {"upper", a.upper}};
    if (const char* kind = KindName(a)) argument["kind"] = kind;
    arguments.push_back(std::move(argument));
  }
  asked["arguments"] = std::move(arguments);
  asked["scenario"] = o.scenario;
  asked["points"] = o.points;
  asked["steps"] = o.steps;
  asked["seed"] = o.seed;
  asked["time_limit"] = o.timeLimit > 0.0 ? nlohmann::json(o.timeLimit) : nlohmann::json(nullptr);
  asked["max_evals"] = o.maxEvals;
  asked["threads"] = o.threads;
  asked["polish"] = o.polish;
  asked["restarts"] = o.restarts;
  asked["search_tolerance"] = o.searchTolerance;
  asked["argv"] = o.given;
  return asked;
}

}  // namespace

std::string JsonSummary(const Options& o, const RunOutcome& outcome) {
  const tovsearch::Result& r = outcome.result;
  nlohmann::json j;
  j["value"] = r.x.empty() ? nlohmann::json(nullptr) : Number(r.value);
  nlohmann::json x = nlohmann::json::array();
  nlohmann::json point = nlohmann::json::object();
  for (std::size_t i = 0; i < r.x.size(); ++i) {
    x.push_back(Coordinate(o.arguments[i], r.x[i]));
    point[o.arguments[i].name] = Coordinate(o.arguments[i], r.x[i]);
  }
  j["x"] = std::move(x);
  j["point"] = std::move(point);
  j["evaluations"] = r.evaluations;
  j["failed_evaluations"] = outcome.failedEvaluations;
  j["steps"] = r.steps;
  j["restarts"] = r.restarts;
  j["end"] = tovsearch::EndStateName(outcome.end);
  j["seed"] = r.seed;
  j["elapsed"] = outcome.seconds;
  j["options"] = AskedFor(o);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tov_app
