#include "app/cli/config_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "app/cli/number_check.h"

namespace tov_app {

namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The key of every line as CLI11 names its items: "key", "section.key", and "section.++" for
// the line that opens a section.
std::map<std::string, int> KeyLines(const std::string& text) {
  std::map<std::string, int> lines;
  std::istringstream input(text);
  std::string section;
  std::string line;
  for (int number = 1; std::getline(input, line); ++number) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = Trimmed(line.substr(1, line.find(']') - 1));
      lines.emplace(section + ".++", number);
      continue;
    }
    std::string key = Trimmed(line.substr(0, line.find('=')));
    if (key.size() >= 2 && key.front() == '"' && key.back() == '"') {
      key = key.substr(1, key.size() - 2);
    }
    lines.emplace(section.empty() ? key : section + "." + key, number);
  }
  return lines;
}

}  // namespace

std::vector<std::string> ConfigFile::Named(const std::vector<std::string>& words) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--") break;
    if (words[i] == "--config" && i + 1 < words.size()) {
      files.push_back(words[++i]);
    } else if (StartsWith(words[i], "--config=")) {
      files.push_back(words[i].substr(9));
    }
  }
  return files;
}

std::string ConfigFile::Check(const std::string& file) {
  struct stat status;
  if (stat(file.c_str(), &status) != 0) {
    return "--config " + Quoted(file) + ": " + std::strerror(errno);
  }
  if (!S_ISREG(status.st_mode)) return "--config " + Quoted(file) + ": not a regular file";
  if (static_cast<unsigned long long>(status.st_size) > kMaxConfigBytes) {
    return "--config " + Quoted(file) + ": larger than 1 MiB";
  }
  return "";
}

ConfigFile::ConfigFile(std::string file, std::vector<std::string> words)
    : m_file(std::move(file)), m_words(std::move(words)) {}

std::vector<CLI::ConfigItem> ConfigFile::from_config(std::istream& input) const {
  // Checked before, but read no further than the limit even if the file grew since.
  std::string text(kMaxConfigBytes, '\0');
  input.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(input.gcount()));
  m_lines = KeyLines(text);
  std::istringstream content(text);
  return CLI::ConfigTOML::from_config(content);
}

std::string ConfigFile::Describe(const std::string& message, const CLI::App& app) const {
  const std::string where = "--config " + Quoted(m_file) + " line ";
  const std::string extra = "INI was not able to parse ";
  if (StartsWith(message, extra)) {
    const std::string key = message.substr(extra.size());
    const int line = LineOf(key);
    if (line == 0) return message;
    const bool section = key.size() > 3 && key.compare(key.size() - 3, 3, ".++") == 0;
    return where + std::to_string(line) + ": unknown " +
           (section ? "section " + Quoted(key.substr(0, key.size() - 3)) : "key " + Quoted(key));
  }
  // "--name: ..." about an option the file set (the command line wins over the file).
  const std::size_t colon = message.find(':');
  if (!StartsWith(message, "--") || colon == std::string::npos) return message;
  const CLI::Option* option = app.get_option_no_throw(message.substr(0, colon));
  if (option == nullptr || option->get_lnames().empty() || OnCommandLine(*option)) return message;
  const int line = LineOf(option->get_lnames().front());
  return line == 0 ? message : where + std::to_string(line) + ": " + message;
}

int ConfigFile::LineOf(const std::string& key) const {
  const auto found = m_lines.find(key);
  return found == m_lines.end() ? 0 : found->second;
}

bool ConfigFile::OnCommandLine(const CLI::Option& option) const {
  for (const std::string& word : m_words) {
    if (word == "--") break;
    for (const std::string& name : option.get_lnames()) {
      if (word == "--" + name || StartsWith(word, "--" + name + "=")) return true;
    }
    for (const std::string& name : option.get_snames()) {
      if (word.size() >= 2 && word[0] == '-' && word[1] != '-' && word.find(name) == 1) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace tov_app
