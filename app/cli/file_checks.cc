#include "app/cli/file_checks.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "app/cli/number_check.h"

namespace tov_app {

namespace {

// What makes two names one file: the device and inode of an existing file, else the real path
// of its directory and its base name. None for an existing file that is not a regular one.
std::optional<std::string> Identity(const std::string& file) {
  struct stat status;
  if (stat(file.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  const std::size_t slash = file.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  char real[PATH_MAX];
  if (realpath(directory.c_str(), real) == nullptr) return "name:" + file;
  return std::string("path:") + real + "/" + base;
}

bool MayShare(const std::string& a, const std::string& b) {
  return (a == "--checkpoint" && b == "--resume") || (a == "--resume" && b == "--checkpoint");
}

}  // namespace

std::string CheckInputFile(const std::string& option, const std::string& file) {
  struct stat status;
  if (file.empty() || stat(file.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return "";
  return option + " " + Quoted(file) + ": not a regular file";
}

std::string CheckDistinctFiles(const std::vector<NamedFile>& files) {
  std::vector<std::optional<std::string>> identities;
  for (const NamedFile& named : files) {
    identities.push_back(named.file.empty() ? std::nullopt : Identity(named.file));
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (!identities[i] || identities[i] != identities[j]) continue;
      if (MayShare(files[i].option, files[j].option)) continue;
      return files[i].option + " and " + files[j].option + " name the same file " +
             Quoted(files[j].file);
    }
  }
  return "";
}

}  // namespace tov_app
