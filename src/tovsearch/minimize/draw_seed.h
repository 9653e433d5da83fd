// The seed of a run whose Options::seed is 0: drawn once, never 0 (0 means "draw one").
#ifndef TOVSEARCH_MINIMIZE_DRAW_SEED_H_
#define TOVSEARCH_MINIMIZE_DRAW_SEED_H_

namespace tov_detail {

unsigned DrawSeed();

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_DRAW_SEED_H_
