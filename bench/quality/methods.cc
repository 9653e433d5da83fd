#include "bench/quality/methods.h"

#include <nlopt.h>

#include <span>

#include "tovsearch/minimize.h"
#include "tovsearch/tovsearch.h"

namespace tov_quality {

namespace {

constexpr int kPoints = 20;                  // the plain searcher's points per step
constexpr int kUnlimitedSteps = 1000000000;  // the plain searcher ends at the budget or converged

// Minimize with the default options changed by `configure`; the runner sets the seed and the
// budget.
Method MinimizeRow(std::string key, std::string label,
                   void (*configure)(tovsearch::Options&) = nullptr) {
  tovsearch::Options options;
  if (configure != nullptr) configure(options);
  return {std::move(key), std::move(label),
          [options](const TestFunction& f, unsigned seed, long long budget, RunTracker& tracker) {
            std::vector<tovsearch::Bound> box;
            for (int i = 0; i < f.dim; ++i) box.push_back({f.lower[i], f.upper[i]});
            tovsearch::Options o = options;
            o.seed = seed;
            o.max_evaluations = budget;
            const tovsearch::Result r = tovsearch::Minimize(
                [&tracker](std::span<const double> x) { return tracker.Evaluate(x.data()); }, box,
                o);
            return std::string(tovsearch::EndStateName(r.end_state));
          }};
}

double PlainObjective(const double* x, int, void* context) {
  return static_cast<RunTracker*>(context)->Evaluate(x);
}

// The searcher itself, without Minimize: m_maxCalls holds the budget.
Method PlainRow(std::string key, std::string label, int scenario) {
  return {std::move(key), std::move(label),
          [scenario](const TestFunction& f, unsigned seed, long long budget, RunTracker& tracker) {
            CTovSearcher s;
            for (int i = 0; i < f.dim; ++i) s.AddArg(f.lower[i], f.upper[i]);
            s.m_funCtx = PlainObjective;
            s.m_context = &tracker;
            s.m_scenario = scenario;
            s.m_maxPoints = kPoints;
            s.m_maxSteps = kUnlimitedSteps;
            s.m_maxCalls = static_cast<int>(budget);
            s.m_seed = seed;
            s.m_yieldMs = 0;
            s.Find(nullptr);
            if (s.m_calls >= budget) return std::string("budget");
            return std::string(s.m_steps >= kUnlimitedSteps ? "step-limit" : "converged");
          }};
}

struct NloptCall {
  RunTracker* tracker;
  nlopt_opt opt;
};

double NloptObjective(unsigned, const double* x, double*, void* data) {
  NloptCall& call = *static_cast<NloptCall*>(data);
  const double value = call.tracker->Evaluate(x);
  // maxeval alone is not exact for every algorithm; this is (MLSL passes it to its local runs).
  if (call.tracker->Spent()) nlopt_force_stop(call.opt);
  return value;
}

// An NLopt algorithm from the centre of the box, seeded by nlopt_srand (per thread), with
// maxeval = budget; `local` (for MLSL) gets the tolerances NLopt itself gives MLSL's default
// local optimiser.
Method NloptRow(std::string key, std::string label, nlopt_algorithm algorithm,
                nlopt_algorithm local = NLOPT_NUM_ALGORITHMS) {
  return {std::move(key), std::move(label),
          [algorithm, local](const TestFunction& f, unsigned seed, long long budget,
                             RunTracker& tracker) {
            const unsigned n = static_cast<unsigned>(f.dim);
            nlopt_srand(seed);
            nlopt_opt opt = nlopt_create(algorithm, n);
            NloptCall call{&tracker, opt};
            nlopt_set_lower_bounds(opt, f.lower.data());
            nlopt_set_upper_bounds(opt, f.upper.data());
            nlopt_set_min_objective(opt, NloptObjective, &call);
            nlopt_set_maxeval(opt, static_cast<int>(budget));
            if (local != NLOPT_NUM_ALGORITHMS) {
              nlopt_opt localOpt = nlopt_create(local, n);
              nlopt_set_ftol_rel(localOpt, 1e-15);
              nlopt_set_xtol_rel(localOpt, 1e-7);
              nlopt_set_local_optimizer(opt, localOpt);  // copies it
              nlopt_destroy(localOpt);
            }
            std::vector<double> x(n);
            for (unsigned i = 0; i < n; ++i) x[i] = 0.5 * (f.lower[i] + f.upper[i]);
            double value = 0.0;
            const nlopt_result result = nlopt_optimize(opt, x.data(), &value);
            nlopt_destroy(opt);
            return std::string(nlopt_result_to_string(result));
          }};
}

std::vector<Method> Build() {
  // One line per method; a Minimize row with other options is one more MinimizeRow.
  return {
      MinimizeRow("tovsearch", "tovsearch Minimize, default options (the hybrid)"),
      MinimizeRow("tovsearch-plain",
                  "tovsearch Minimize, polish = false, restarts = 0, search_tolerance = 0",
                  [](tovsearch::Options& o) {
                    o.polish = false;
                    o.restarts = 0;
                    o.search_tolerance = 0;
                  }),
      MinimizeRow("tovsearch-lanes8", "tovsearch Minimize, polish_lanes = 8",
                  [](tovsearch::Options& o) { o.polish_lanes = 8; }),
      MinimizeRow("tovsearch-line8", "tovsearch Minimize, line_points = 8",
                  [](tovsearch::Options& o) { o.line_points = 8; }),
      MinimizeRow("tovsearch-rounds8", "tovsearch Minimize, polish_lanes = 8, line_points = 8",
                  [](tovsearch::Options& o) {
                    o.polish_lanes = 8;
                    o.line_points = 8;
                  }),
      PlainRow("plain1", "CTovSearcher scenario 1, 20 points, until the budget or converged", 1),
      PlainRow("plain2", "CTovSearcher scenario 2, 20 points, until the budget or converged", 2),
      NloptRow("crs2", "NLopt GN_CRS2_LM", NLOPT_GN_CRS2_LM),
      NloptRow("isres", "NLopt GN_ISRES", NLOPT_GN_ISRES),
      NloptRow("direct", "NLopt GN_DIRECT_L", NLOPT_GN_DIRECT_L),
      NloptRow("esch", "NLopt GN_ESCH", NLOPT_GN_ESCH),
      NloptRow("mlsl", "NLopt G_MLSL_LDS with LN_BOBYQA (ftol_rel 1e-15, xtol_rel 1e-7)",
               NLOPT_G_MLSL_LDS, NLOPT_LN_BOBYQA),
  };
}

}  // namespace

const std::vector<Method>& AllMethods() {
  static const std::vector<Method> methods = Build();
  return methods;
}

}  // namespace tov_quality
