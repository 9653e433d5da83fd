// Taking up a saved Minimize run: the file loaded and checked against the problem, the box, the
// seed and the options of the resume, so that a run of another problem is refused instead of
// reported as this one's result.
#ifndef TOVSEARCH_MINIMIZE_RESUME_H_
#define TOVSEARCH_MINIMIZE_RESUME_H_

#include <functional>
#include <memory>
#include <span>

#include "tovsearch/checkpoint/run_state.h"
#include "tovsearch/minimize.h"
#include "tovsearch/minimize/argument_kinds.h"
#include "tovsearch/tovsearch.h"

namespace tov_detail {

struct SavedRun {
  CTovSearcher searcher;  // the search phase as saved, marked to continue where it stood
  RunState run;
};

// Loads options.resume_file. Throws std::runtime_error for a file that cannot be read or is
// not a valid checkpoint of a Minimize run, and std::invalid_argument naming what differs when
// it was saved for another problem_id, box, argument kind, seed (when Options::seed is not 0)
// or option that shapes the run.
std::unique_ptr<SavedRun> LoadRun(const ArgumentKinds& kinds,
                                  std::span<const tovsearch::Bound> bounds,
                                  const tovsearch::Options& options);

// Evaluates the saved best point once more, outside the run's count: a value other than the
// saved one (bit for bit) means that f is another function, and std::invalid_argument says so.
void CheckBestPoint(const SavedRun& saved, const std::string& file,
                    const std::function<double(std::span<const double>)>& f);

}  // namespace tov_detail

#endif  // TOVSEARCH_MINIMIZE_RESUME_H_
