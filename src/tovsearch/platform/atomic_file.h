// Replacing a file so that a kill at any instant leaves either the old file or the new one whole.
#ifndef TOVSEARCH_PLATFORM_ATOMIC_FILE_H_
#define TOVSEARCH_PLATFORM_ATOMIC_FILE_H_

#include <string>

namespace tov_platform {

// Writes `text` to a unique temporary file beside `path` ("PATH.tmp.XXXXXX", created with mode
// 0666 less the umask), flushes it to the disk, renames it over `path`, flushes the directory,
// and removes what earlier, killed writers of `path` left of their own temporary files. A
// symbolic link is followed: the file it ends at is replaced, beside itself, and the link stays.
// A `path` that is not a regular file (a device, a FIFO, a directory) is left alone. Returns 0,
// or an errno with `error` naming the step, the file and the reason; on failure the temporary
// file is removed and `path` is left as it was.
int ReplaceFile(const std::string& path, const std::string& text, std::string* error);

// Whether ReplaceFile(path, ...) can succeed, checked by creating and removing a temporary file
// beside the file it would replace: 0, or an errno with `error` as ReplaceFile sets it.
int CheckReplaceable(const std::string& path, std::string* error);

}  // namespace tov_platform

#endif  // TOVSEARCH_PLATFORM_ATOMIC_FILE_H_
