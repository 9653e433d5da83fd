// The --config file: checked before it is opened (a regular file of at most 1 MiB, so that a FIFO
// or a device never blocks the program and a huge file is not read for minutes), read as TOML by
// CLI11, and with the line of each key kept so that an error can name the file and the line.
#ifndef TOVSEARCH_APP_CLI_CONFIG_FILE_H_
#define TOVSEARCH_APP_CLI_CONFIG_FILE_H_

#include <CLI/CLI.hpp>
#include <cstddef>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace tov_app {

constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

class ConfigFile : public CLI::ConfigTOML {
 public:
  // The files the words name with --config FILE or --config=FILE, before a "--".
  static std::vector<std::string> Named(const std::vector<std::string>& words);
  // A one-line error when `file` exists but is not a regular file or is too large, or cannot be
  // examined; empty when it may be read.
  static std::string Check(const std::string& file);

  // `file` is the one --config names; `words` the command line, which wins over the file.
  ConfigFile(std::string file, std::vector<std::string> words);

  // CLI11's reader, on the first kMaxConfigBytes of the file, noting each key's line.
  std::vector<CLI::ConfigItem> from_config(std::istream& input) const override;

  // CLI11's message about `app`'s parse, naming the file and line when a key of the file caused
  // it: "--config 'FILE' line L: ...".
  std::string Describe(const std::string& message, const CLI::App& app) const;

 private:
  int LineOf(const std::string& key) const;  // 1-based; 0 when the file has no such key
  bool OnCommandLine(const CLI::Option& option) const;

  std::string m_file;
  std::vector<std::string> m_words;
  mutable std::map<std::string, int> m_lines;  // key (section.key) to its first line
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_CLI_CONFIG_FILE_H_
