// Replacing a file so that a kill at any instant leaves either the old file or the new one whole.
#ifndef TOVSEARCH_PLATFORM_ATOMIC_FILE_H_
#define TOVSEARCH_PLATFORM_ATOMIC_FILE_H_

#include <string>

namespace tov_platform {

// Writes `text` to a unique temporary file beside `path`, flushes it to the disk, renames it
// over `path` and flushes the directory. On failure the temporary file is removed, `path` is
// left as it was, and false comes back with `error` naming the step and the reason.
bool ReplaceFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace tov_platform

#endif  // TOVSEARCH_PLATFORM_ATOMIC_FILE_H_
