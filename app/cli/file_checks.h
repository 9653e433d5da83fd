// What the options' file names must be before a run: the --resume file a regular file (reading a
// FIFO or a device would block), and no two of the run's files one and the same file (a history
// written over a checkpoint, a trace appended to the file to resume, would be lost silently).
#ifndef TOVSEARCH_APP_CLI_FILE_CHECKS_H_
#define TOVSEARCH_APP_CLI_FILE_CHECKS_H_

#include <string>
#include <vector>

namespace tov_app {

// A file a run reads: one-line error when it exists but is not a regular file; empty otherwise
// (a missing file is the reader's to report).
std::string CheckInputFile(const std::string& option, const std::string& file);

// One file option of a run: its name ("--history") and the file it names (empty: not given).
struct NamedFile {
  std::string option;
  std::string file;
};

// A one-line error when two of `files` name the same file (compared as the files themselves
// when they exist, else by the real path of their directory), but for the pair --checkpoint and
// --resume, which may be one file; files that are not regular (/dev/null) may be shared. Empty
// when they are distinct.
std::string CheckDistinctFiles(const std::vector<NamedFile>& files);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_CLI_FILE_CHECKS_H_
