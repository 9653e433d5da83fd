// Loading a checkpoint: every line is checked before anything of the searcher changes.
#include <charconv>
#include <climits>
#include <cmath>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "tovsearch/checkpoint/checkpoint.h"
#include "tovsearch/checkpoint/checkpoint_access.h"

namespace tov_detail {

bool CheckpointAccess::Write(const SearchState& state, CTovSearcher& s) {
  const int n = static_cast<int>(state.arguments.size());
  std::vector<CTovArg*> args;
  std::vector<CTovPoint*> points;
  const auto discard = [&] {
    for (CTovArg* a : args) delete a;
    for (CTovPoint* p : points) delete p;
    return false;
  };
  try {
    for (const auto& a : state.arguments) {
      CTovArg* arg = new CTovArg(a.min, a.max);
      args.push_back(arg);
      arg->m_cur = a.cur;
      arg->m_width = a.width;
      arg->m_minWidth = a.minWidth;
    }
    for (const auto& row : state.points) {
      CTovPoint* point = new CTovPoint(row.data() + 1, n, row[0]);
      points.push_back(point);
      if (point->m_count != n) return discard();
    }
  } catch (const std::bad_alloc&) {
    return discard();
  }
  CTovPoint center;
  if (!state.center.empty()) {
    center = CTovPoint(state.center.data() + 1, n, state.center[0]);
    if (center.m_count != n) return discard();
  }

  for (CTovArg* a : s.m_args) delete a;
  s.m_args.swap(args);
  s.DestroyPoints();
  s.m_points.swap(points);
  s.m_center = center;
  s.m_minFun = state.minFun;
  s.m_hasCenter = state.hasCenter;
  s.m_steps = state.steps;
  s.m_calls = state.calls;
  s.m_maxSteps = state.maxSteps;
  s.m_maxPoints = state.maxPoints;
  s.m_scenario = state.scenario;
  s.m_decrease = state.decrease;
  s.m_increase = state.increase;
  s.m_seed = state.seed;
  s.m_threads = state.threads;
  s.m_maxCalls = state.maxCalls;
  s.m_yieldMs = state.yieldMs;
  s.m_drawState = state.drawState;
  s.m_resume = true;
  return true;
}

}  // namespace tov_detail

namespace tovsearch {

namespace {

constexpr long long kMaxArguments = 10000000;
constexpr long long kMaxPoints = 10000000;

class Reader {
 public:
  Reader(std::istream& in, std::string file) : m_in(in), m_file(std::move(file)) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("checkpoint '" + m_file + "' line " + std::to_string(m_line) + ": " +
                             what);
  }

  // The next line, which must start with `key`; its words after the key.
  void Line(const char* key) {
    std::string line;
    ++m_line;
    if (!std::getline(m_in, line)) Fail(std::string("ends where '") + key + "' was expected");
    m_words.clear();
    std::size_t at = 0;
    while (at <= line.size()) {
      const std::size_t space = line.find(' ', at);
      const std::size_t end = space == std::string::npos ? line.size() : space;
      m_words.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    if (m_words.empty() || m_words[0] != key) Fail(std::string("expected '") + key + "'");
    m_next = 1;
  }

  std::size_t Left() const { return m_words.size() - m_next; }

  // The next line as it is.
  std::string Raw(const char* expected) {
    std::string line;
    ++m_line;
    if (!std::getline(m_in, line)) Fail(std::string("ends where '") + expected + "' was expected");
    return line;
  }
  void Count() { ++m_line; }

  void Done() const {
    if (m_next != m_words.size()) Fail("unexpected '" + m_words[m_next] + "'");
  }

  template <typename T>
  T Number(const char* what) {
    if (m_next >= m_words.size()) Fail(std::string("missing ") + what);
    const std::string& word = m_words[m_next++];
    T value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) {
      Fail(std::string(what) + " '" + word + "' is not a number of its kind");
    }
    return value;
  }

  double Finite(const char* what) {
    const double v = Number<double>(what);
    if (!std::isfinite(v)) Fail(std::string(what) + " is not finite");
    return v;
  }

  long long Count(const char* what, long long max) {
    const long long v = Number<long long>(what);
    if (v < 0 || v > max) Fail(std::string(what) + " out of range");
    return v;
  }

 private:
  std::istream& m_in;
  std::string m_file;
  int m_line = 0;
  std::vector<std::string> m_words;
  std::size_t m_next = 0;
};

}  // namespace

tov_detail::SearchState Parse(std::istream& in, const std::string& file,
                              std::vector<std::string>* extra) {
  Reader r(in, file);
  tov_detail::SearchState s;
  {
    std::string first;
    r.Count();  // the version line is line 1
    if (!std::getline(in, first)) r.Fail("empty file");
    const std::string magic = "tovsearch-checkpoint ";
    if (first.rfind(magic, 0) != 0) r.Fail("not a tovsearch checkpoint");
    if (first != magic + "1")
      r.Fail("format version '" + first.substr(magic.size()) +
             "' is not 1, the one this library reads");
  }
  r.Line("arguments");
  const long long n = r.Count("the number of arguments", kMaxArguments);
  if (n == 0) r.Fail("no arguments");
  r.Done();
  for (long long i = 0; i < n; ++i) {
    r.Line("arg");
    tov_detail::SearchState::Argument a{};
    a.min = r.Finite("lower bound");
    a.max = r.Finite("upper bound");
    a.cur = r.Finite("window centre");
    a.width = r.Finite("window width");
    a.minWidth = r.Finite("resolution");
    if (!(a.min <= a.max) || a.width < 0.0) r.Fail("bounds or window out of order");
    r.Done();
    s.arguments.push_back(a);
  }
  r.Line("points");
  const long long p = r.Count("the number of points", kMaxPoints);
  r.Done();
  for (long long i = 0; i < p; ++i) {
    r.Line("point");
    if (r.Left() != static_cast<std::size_t>(n + 1)) r.Fail("expected a value and coordinates");
    std::vector<double> row;
    row.push_back(r.Number<double>("value"));
    for (long long j = 0; j < n; ++j) row.push_back(r.Finite("coordinate"));
    r.Done();
    s.points.push_back(std::move(row));
  }
  r.Line("center");
  const long long c = r.Count("the centre's coordinates", n);
  if (c != 0 && c != n) r.Fail("the centre has neither 0 nor every coordinate");
  if (c > 0) {
    s.center.push_back(r.Number<double>("value"));
    for (long long j = 0; j < c; ++j) s.center.push_back(r.Finite("coordinate"));
  }
  r.Done();
  r.Line("best");
  s.minFun = r.Number<double>("best value");
  const long long has = r.Count("the centre flag", 1);
  if (has == 1 && c == 0) r.Fail("a best point is flagged but not given");
  s.hasCenter = has == 1;
  r.Done();
  r.Line("counts");
  s.steps = static_cast<int>(r.Count("steps", INT_MAX));
  s.calls = static_cast<int>(r.Count("evaluations", INT_MAX));
  r.Done();
  r.Line("settings");
  s.maxSteps = r.Number<int>("step limit");
  s.maxPoints = r.Number<int>("points");
  s.scenario = r.Number<int>("scenario");
  s.decrease = r.Number<double>("decrease");
  s.increase = r.Number<double>("increase");
  s.seed = r.Number<unsigned int>("seed");
  s.threads = r.Number<int>("threads");
  s.maxCalls = r.Number<int>("evaluation limit");
  s.yieldMs = r.Number<int>("pause");
  r.Done();
  if (s.maxPoints < 0 || (p != 0 && p != s.maxPoints))
    r.Fail("the points do not match the settings");
  r.Line("generator");
  s.drawState = r.Number<unsigned int>("generator state");
  r.Done();
  // A layer above may add lines of its own before the end.
  for (;;) {
    const std::string line = r.Raw("end");
    if (line == "end") break;
    if (extra == nullptr || line.rfind("hybrid", 0) != 0) r.Fail("expected 'end'");
    extra->push_back(line);
  }
  std::string rest;
  if (std::getline(in, rest)) r.Fail("text after 'end'");
  return s;
}

void LoadCheckpoint(CTovSearcher& searcher, const std::string& file) {
  tov_detail::LoadState(searcher, file, nullptr);
}

}  // namespace tovsearch

namespace tov_detail {

void LoadState(CTovSearcher& searcher, const std::string& file, std::vector<std::string>* extra) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("checkpoint '" + file + "': cannot open it");
  std::vector<std::string> lines;
  const tov_detail::SearchState state = tovsearch::Parse(in, file, extra ? &lines : nullptr);
  if (!tov_detail::CheckpointAccess::Write(state, searcher)) {
    throw std::runtime_error("checkpoint '" + file + "': out of memory");
  }
  if (extra != nullptr) extra->swap(lines);
}

}  // namespace tov_detail
