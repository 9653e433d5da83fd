// Ending a run from inside an evaluation, for layers built on the searcher (a one-call
// interface, language bindings, distributed evaluators) that must stop at once in every phase
// of a run, including the initial points and the line search, where the stop event is not
// tested.
#ifndef TOVSEARCH_SEARCHER_RUN_ABORT_H_
#define TOVSEARCH_SEARCHER_RUN_ABORT_H_

#include "tovsearch/export.h"

// Call only from inside an objective that a CTovSearcher::Find is evaluating, on the thread
// that evaluates it. It does not return: the evaluation gives no value, and the innermost Find
// ends as soon as it gets control back, returning normally (nothing reaches the host). The
// searcher is left as after any exception: the evaluations made are counted in m_calls, the
// initial points exist all or not at all, the trace is closed, and a later Find continues.
[[noreturn]] TOVSEARCH_EXPORT void TovAbortRun();

#endif  // TOVSEARCH_SEARCHER_RUN_ABORT_H_
