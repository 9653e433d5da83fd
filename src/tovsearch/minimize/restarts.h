// The fresh searches after the first: each with a stream of its own, derived from the run's
// seed so that a run is reproducible.
#ifndef TOVSEARCH_MINIMIZE_RESTARTS_H_
#define TOVSEARCH_MINIMIZE_RESTARTS_H_

namespace tov_detail {

// The seed of search number `phase` (0: the run's own seed); never 0.
unsigned PhaseSeed(unsigned seed, int phase);

// The points per step of search number `phase`: the same for every search (see restarts.cc).
int PhasePoints(int points, int phase);

// Whether a run polishes (`polish`), restarts (Options::restarts not 0) and ends its phases
// when they stall (Options::search_tolerance above 0): its first search phase is then a quick
// one (PhaseSteps).
bool QuickFirst(bool polish, int restarts, double tolerance);

// The step limit of search number `phase` of `n` coordinates in a run whose limit is
// `maxSteps`: the run's own, except for the quick first phase of at most
// kQuickFirstArguments, which makes no step at all (see restarts.cc).
inline constexpr int kQuickFirstArguments = 50;
int PhaseSteps(int maxSteps, int phase, int n, bool quickFirst);

// The restarts Options::restarts allows at most: N, or no cap for -1.
int RestartsAllowed(int restarts);

// Whether an evaluation budget or a time limit bounds the run.
bool Budgeted(long long maxEvaluations, double maxSeconds);

// Whether the restart rule (restart_rule.h) ends the restarts: for -1 when neither an
// evaluation budget nor a time limit does.
bool RestartsByRule(int restarts, long long maxEvaluations, double maxSeconds);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_RESTARTS_H_
