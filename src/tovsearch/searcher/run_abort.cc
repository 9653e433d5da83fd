// The run abort: an exception of the library's own, thrown out of the objective and caught by
// the Find that called it.
#include "tovsearch/searcher/run_abort.h"

#include "tovsearch/searcher/run_aborted.h"

void TovAbortRun() { throw tov_detail::RunAborted{}; }
