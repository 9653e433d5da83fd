// A searcher's whole state at a step boundary, saved to a file and loaded into a fresh searcher,
// so that a run killed part-way can go on exactly where it stood. The format is described in
// docs/checkpoint-format.md; its first line is "tovsearch-checkpoint 3", its last a checksum.
#ifndef TOVSEARCH_CHECKPOINT_CHECKPOINT_H_
#define TOVSEARCH_CHECKPOINT_CHECKPOINT_H_

#include <string>

#include "tovsearch/export.h"
#include "tovsearch/searcher/searcher.h"

namespace tovsearch {

// Writes `searcher`'s state to `file` atomically: a kill at any instant leaves the old file or
// the new one. Call it between runs, or from a hook at a step boundary on the thread that runs
// Find (a record's notify hook after NOTIFY_STEP). Throws std::runtime_error naming the file
// and the reason when it cannot be written. A symbolic link is followed; a file that is not a
// regular file (a device, a FIFO, a directory) is not replaced.
TOVSEARCH_EXPORT void SaveCheckpoint(const CTovSearcher& searcher, const std::string& file);

// Loads `file` into `searcher`: its arguments, points, best point, counts, run parameters and
// the generator's state. Its next Find continues the saved run: the same draws, values, counts,
// trace rows (after a new header) and report as a run that was never stopped. The objective,
// the log settings and the comment are not in the file and stay as they are. A file that is
// missing, corrupt, truncated, foreign, of another version, with a field out of range, with a
// checksum that does not match or saved by Minimize (with its run's record) throws
// std::runtime_error naming the file and the line, and leaves the searcher as it was.
TOVSEARCH_EXPORT void LoadCheckpoint(CTovSearcher& searcher, const std::string& file);

}  // namespace tovsearch

#endif  // TOVSEARCH_CHECKPOINT_CHECKPOINT_H_
