// What TovAbortRun throws; internal, caught only by CTovSearcher::Find.
#ifndef TOVSEARCH_SEARCHER_RUN_ABORTED_H_
#define TOVSEARCH_SEARCHER_RUN_ABORTED_H_

namespace tov_detail {

// Not derived from std::exception, so that a host's catch of std::exception inside a nested
// evaluation does not swallow it by accident.
struct RunAborted {};

}  // namespace tov_detail

#endif  // TOVSEARCH_SEARCHER_RUN_ABORTED_H_
