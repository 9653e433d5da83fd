// Fuzz target: the input bytes become a whole problem and run (arguments with any bounds,
// points, step limit, scenario, window factors, objective and how it is handed over, threads,
// evaluation limit, record, stop, trace and report), and the outcome is checked against
// invariants that every run must keep.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tovsearch/tovsearch.h"

namespace {

constexpr double kNoValue = 1.7e308;  // a new searcher's best value

bool Verbose() {
  static const bool verbose = std::getenv("TOVSEARCH_FUZZ_VERBOSE") != nullptr;
  return verbose;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Numbers that break arithmetic: zeros of both signs, denormals, huge, the bound marker,
// infinities and not-a-number.
const double kNotable[] = {0.0,      -0.0,      1.0,     -1.0,     0.5,      3.0,       -3.0,
                           1e-5,     100.0,     1e-300,  -1e-300,  5e-324,   1e300,     -1e300,
                           kNoValue, -kNoValue, DBL_MAX, -DBL_MAX, INFINITY, -INFINITY, NAN};
constexpr int kNotableCount = sizeof kNotable / sizeof kNotable[0];

double PickNumber(FuzzedDataProvider& in) {
  const int i = in.ConsumeIntegralInRange(0, kNotableCount + 1);
  if (i < kNotableCount) return kNotable[i];
  if (i == kNotableCount) return in.ConsumeFloatingPointInRange(-10.0, 10.0);
  double raw = 0.0;
  const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(sizeof raw);
  if (!bytes.empty()) std::memcpy(&raw, bytes.data(), bytes.size());
  return raw;
}

// Window factors: the usual ones, 0, 1, huge, negative, infinite and not a number.
const double kFactors[] = {0.95, 1.5, 0.0, 1.0, 0.5, 2.0, 1e300, -1.0, -0.5, INFINITY, NAN};

// ---- The objective: chosen by the input. Its value depends on the point only, never on the
// order of the calls, so that every way of evaluating a step gives the same values. A FunPtr has
// no context, so its settings live here; they are only read while a run is on.

enum Objective {
  kSphere,
  kNanEverywhere,
  kNanOnHalf,
  kInfEverywhere,
  kMinusInfSometimes,
  kHuge,
  kTiny,
  kConstant,
  kTable,
  kFirstCoordinate,
  kObjectiveCount
};

// How a run is handed its objective: any mix of the three forms (0: none).
enum Way { kByFun = 1, kByFunCtx = 2, kByBatch = 4 };
const int kWays[] = {kByFun,
                     kByFunCtx,
                     kByBatch,
                     kByFun | kByFunCtx,
                     kByFun | kByBatch,
                     kByFunCtx | kByBatch,
                     kByFun | kByFunCtx | kByBatch};
constexpr int kWayCount = sizeof kWays / sizeof kWays[0];

// What m_context points to: two of them, so that a context left from another run shows.
struct Context {
  int tag;
};
Context g_contexts[2] = {{0}, {1}};

struct ObjectiveState {
  int kind = kSphere;
  std::vector<double> table;  // kTable: the value at a point is table[hash % size]
  // Points whose hash is a multiple of this have no value: the batch hook leaves them unset,
  // the other forms return NaN (0: every point has its value).
  int dropEvery = 0;
  int spinNs = 0;       // busy time of one evaluation, so that steps are worth sharing
  long stopAfter = -1;  // signal `stop` after this many evaluations
  CTovEvent* stop = nullptr;
  int count = 0;                  // the dimension every call must pass
  int maxBatch = 0;               // the most points one hook call may carry
  const void* context = nullptr;  // what m_funCtx and m_batchFun must be handed
  // Every coordinate handed over must lie in its range (when that is promised).
  bool checkRange = false;
  const std::vector<CTovArg*>* args = nullptr;
  const CTovSearcher* searcher = nullptr;  // for the diagnostics of a failure
} g;

// Evaluations of the current run, from whatever thread makes them.
std::atomic<long> g_calls{0};

// Within rounding of [lo, hi]: draws and line points land a few ulps past an end at most.
bool InRange(double x, double lo, double hi) {
  const double slack = 1e-9 * (std::fabs(lo) + std::fabs(hi)) + 1e-300;
  return x >= lo - slack && x <= hi + slack;
}

std::uint64_t Hash(const double* x, int n) {
  std::uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < n; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &x[i], sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
    h ^= h >> 29;
  }
  return h;
}

void Spin(int ns) {
  if (ns <= 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// One evaluation, counted; `*dropped` says the point is to have no value.
double Evaluate(const double* x, int n, bool* dropped) {
  Check(n == g.count, "objective called with another dimension");
  if (g.checkRange) {
    for (int i = 0; i < n; ++i) {
      const CTovArg* arg = (*g.args)[static_cast<unsigned>(i)];
      if (!InRange(x[i], arg->m_min, arg->m_max)) {
        std::fprintf(stderr, "coordinate %d: %.17g not in [%.17g, %.17g]\n", i, x[i], arg->m_min,
                     arg->m_max);
        if (g.searcher != nullptr) {
          const CTovSearcher& s = *g.searcher;
          std::fprintf(stderr, "line [%.17g, %.17g] base %.17g direction %.17g\n",
                       s.m_minOnLine.m_lo, s.m_minOnLine.m_hi,
                       s.m_gradient.m_point.m_count > 0 ? s.m_gradient.m_point.m_args[0] : 0.0,
                       s.m_gradient.m_count > 0 ? s.m_gradient.m_grad[0] : 0.0);
        }
        Fail("objective called outside the box");
      }
    }
  }
  const long k = g_calls.fetch_add(1, std::memory_order_relaxed);
  if (g.stop != nullptr && k + 1 == g.stopAfter) g.stop->Set();
  Spin(g.spinNs);
  const std::uint64_t h = Hash(x, n);
  *dropped = g.dropEvery > 0 && (h >> 32) % static_cast<unsigned>(g.dropEvery) == 0;
  const double x0 = n > 0 ? x[0] : 0.0;
  switch (g.kind) {
    case kSphere: {
      double s = 0.0;
      for (int i = 0; i < n; ++i) s += x[i] * x[i];
      return s;
    }
    case kNanEverywhere:
      return NAN;
    case kNanOnHalf:
      return x0 > 0.0 ? NAN : x0 * x0;
    case kInfEverywhere:
      return INFINITY;
    case kMinusInfSometimes:
      return (h % 7 == 3) ? -INFINITY : x0;
    case kHuge:
      return 1e308 * (x0 + 1.5);  // overflows to an infinity for larger coordinates
    case kTiny:
      return 5e-324 * x0;
    case kConstant:
      return 2.5;
    case kTable:
      return g.table.empty() ? 0.0 : g.table[static_cast<std::size_t>(h % g.table.size())];
    default:
      return x0;
  }
}

double FunObjective(double* x, int n) {
  bool dropped;
  const double v = Evaluate(x, n, &dropped);
  return dropped ? NAN : v;
}

void CheckContext(const void* context) {
  Check(context == g.context, "objective handed another context than m_context");
}

double CtxObjective(const double* x, int n, void* context) {
  CheckContext(context);
  bool dropped;
  const double v = Evaluate(x, n, &dropped);
  return dropped ? NAN : v;
}

void BatchObjective(const double* const* points, int count, int n, double* values, void* context) {
  CheckContext(context);
  Check(count >= 1 && count <= g.maxBatch, "hook handed a batch of another size");
  for (int i = 0; i < count; ++i) Check(std::isnan(values[i]), "hook's values not NaN on entry");
  for (int i = 0; i < count; ++i) {
    bool dropped;
    const double v = Evaluate(points[i], n, &dropped);
    if (!dropped) values[i] = v;
  }
}

// The threads a searcher's m_threads gives, the calling thread included.
int ThreadsOf(int threads) {
  if (threads > 1) return threads;
  if (threads == -1) {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 1 ? static_cast<int>(hardware) : 1;
  }
  return 1;
}

// ---- Text checks of the files the library writes.

std::string ReadFile(const std::string& path, bool* exists) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  *exists = f != nullptr;
  if (f == nullptr) return text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  std::fclose(f);
  return text;
}

// printf's "%g", the form every number in the files must have.
std::string G(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string List(const double* values, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i > 0) s += ", ";
    s += G(values[i]);
  }
  return s;
}

// A number in "%g" form at `p`; advances past it.
bool ParseNumber(const char*& p) {
  if (*p == '-') ++p;
  if (std::strncmp(p, "inf", 3) == 0 || std::strncmp(p, "nan", 3) == 0) {
    p += 3;
    return true;
  }
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == digits) return false;
  if (*p == '.') {
    ++p;
    const char* fraction = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == fraction || p[-1] == '0') return false;  // "%g" drops trailing zeros
  }
  if (*p == 'e') {
    ++p;
    if (*p != '+' && *p != '-') return false;
    ++p;
    const char* exponent = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p - exponent < 2) return false;
  }
  return true;
}

// A list of exactly `count` numbers at `p`, up to the end of the line.
bool ParseList(const char*& p, int count) {
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (std::strncmp(p, ", ", 2) != 0) return false;
      p += 2;
    }
    if (!ParseNumber(p)) return false;
  }
  return true;
}

bool Literal(const char*& p, const char* text) {
  const std::size_t n = std::strlen(text);
  if (std::strncmp(p, text, n) != 0) return false;
  p += n;
  return true;
}

// "*** Wed Apr 05 07:59:10 2000": the time stamp of an opening.
bool HeaderLine(const std::string& line) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (line.size() != 28 || line.compare(0, 4, "*** ") != 0) return false;
  bool day = false;
  bool month = false;
  for (const char* d : kDays) day = day || line.compare(4, 3, d) == 0;
  for (const char* m : kMonths) month = month || line.compare(8, 3, m) == 0;
  const char* shape = "*** Www Mmm 00 00:00:00 0000";
  for (std::size_t i = 11; i < line.size(); ++i) {
    if (shape[i] == '0' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != shape[i]) return false;
  }
  return day && month && line[7] == ' ' && line[11] == ' ';
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Every line of a trace is a header or one of the run's own entries, with one number per
// argument in every list.
void CheckTrace(const std::string& text, int n, int points) {
  Check(text.rfind("\n*** ", 0) == 0, "trace does not start with a header");
  for (const std::string& line : Lines(text)) {
    const char* p = line.c_str();
    bool ok;
    if (line.empty()) {
      ok = true;
    } else if (line[0] == '*') {
      ok = HeaderLine(line);
    } else if (Literal(p, "Fun: ") || Literal(p, "MinFun: ") || Literal(p, "Fun(on line): ")) {
      ok = ParseNumber(p) && Literal(p, " Args: ") && ParseList(p, n) && *p == 0;
    } else if (Literal(p, "Step: ")) {
      ok = ParseNumber(p) && *p == 0;
    } else if (Literal(p, "Point ")) {
      const long k = std::strtol(p, const_cast<char**>(&p), 10);
      ok = k >= 1 && k <= points && Literal(p, " Fun: ") && ParseNumber(p) &&
           Literal(p, " Args: ") && ParseList(p, n) && *p == 0;
    } else if (Literal(p, "Resize(")) {
      ok = (Literal(p, "+):") || Literal(p, "-):") || Literal(p, "0):")) && *p == 0;
    } else if (Literal(p, "Center: ")) {
      ok = ParseNumber(p) && Literal(p, " Width: ") && ParseNumber(p) && *p == 0;
    } else if (Literal(p, "Gradient: ")) {
      ok = ParseList(p, n) && *p == 0;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "trace line: \"%s\"\n", line.c_str());
      Fail("trace line is not one of the library's");
    }
  }
}

const char* NameOf(const _NameItem* table, int count, int code) {
  if (table == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (table[i].id == code) return table[i].name != nullptr ? table[i].name : "";
  }
  return nullptr;
}

// The report, exactly as the searcher's state says it must read after its header.
std::string ExpectedReport(const CTovSearcher& s, const _ThreadInfo* info) {
  std::string r = "Comment: ";
  if (s.m_comment != nullptr) r += s.m_comment;
  int k = 1;
  for (const CTovArg* arg : s.m_args) {
    r += "\nArg" + std::to_string(k++) + " : " + G(arg->m_min) + ", " + G(arg->m_max);
  }
  if (info != nullptr) {
    const char* scenario = NameOf(info->scenarioNames, info->scenarioCount, info->scenario);
    if (scenario != nullptr) r += std::string("\nScenario: ") + scenario;
    r += "\nMaxSteps: " + G(info->maxSteps) + ", MaxPoints: " + G(info->maxPoints);
    const char* state = NameOf(info->stateNames, info->stateCount, info->state);
    r += std::string("\nState: ") + (state != nullptr ? state : "");
  }
  r += "\nFun: " + G(s.m_center.m_value) + ", Args: " + List(s.m_center.m_args, s.m_center.m_count);
  r += "\nSteps: " + G(s.m_steps) + ", Count calls function: " + G(s.m_calls);
  if (info != nullptr) r += "\nElapsed time (sec.) : " + G(info->elapsed);
  return r + "\n";
}

// ---- One problem and its run.

std::string g_dir;  // a private folder for the files of one process
std::string g_tracePath, g_missingTracePath, g_reportPath, g_missingReportPath;
std::string g_referenceTracePath, g_missingReferenceTracePath;

void RemoveFiles() {
  for (const char* name : {"trace.txt", "report.txt", "reference.txt"}) {
    std::remove((g_dir + "/" + name).c_str());
  }
}

// Texts a host might hand over; the format directives must come out as they are.
const char* const kComments[] = {nullptr, "", "plain comment", "%s%n%d %%", "line\nbreak"};
const char* const kNames[] = {nullptr, "", "one", "%n%s"};

struct Problem {
  std::vector<double> lower, upper;
  bool boundsFinite = true;
  bool factorsSafe = true;  // neither factor negative nor infinite nor not a number
  int points = 0, maxSteps = 0, scenario = 0;
  double increase = 1.5, decrease = 0.95;
  bool record = false, queue = false, stopEvent = false, stopAtStart = false;
  bool trace = false, traceOpenable = true;
  int queueCapacity = 1;
  long stopAfter = -1;
  int objective = kSphere;
  std::vector<double> table;
  unsigned int seed = 1;
  int threads = 0, spinNs = 0, maxCalls = 0, yieldMs = 0, dropEvery = 0;
};

Problem MakeProblem(FuzzedDataProvider& in) {
  Problem p;
  const int n = in.ConsumeIntegralInRange(0, 40);
  for (int i = 0; i < n; ++i) {
    const double lo = PickNumber(in);
    const double hi = in.ConsumeBool() ? lo : PickNumber(in);  // equal bounds, often
    p.lower.push_back(lo);
    p.upper.push_back(hi);
  }
  p.points = in.ConsumeIntegralInRange(-2, 40);
  p.scenario = in.ConsumeIntegralInRange(-1, 3);
  const int steps[] = {-5, -1, 0, 1, 2, 3, 4, 8, 20, 1000000};
  p.maxSteps = steps[in.ConsumeIntegralInRange(0, 9)];
  const int factorCount = sizeof kFactors / sizeof kFactors[0];
  p.increase = kFactors[in.ConsumeIntegralInRange(0, factorCount - 1)];
  p.decrease = kFactors[in.ConsumeIntegralInRange(0, factorCount - 1)];
  p.objective = in.ConsumeIntegralInRange(0, kObjectiveCount - 1);
  const int tableSize = in.ConsumeIntegralInRange(1, 8);
  for (int i = 0; i < tableSize; ++i) p.table.push_back(PickNumber(in));
  p.record = in.ConsumeBool();
  p.queue = in.ConsumeBool();
  p.queueCapacity = in.ConsumeIntegralInRange(1, 4) == 1 ? in.ConsumeIntegralInRange(1, 8) : 5000;
  p.stopEvent = in.ConsumeIntegralInRange(0, 3) != 0;
  p.stopAtStart = in.ConsumeIntegralInRange(0, 7) == 0;
  p.stopAfter = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 64) : -1;
  p.trace = in.ConsumeBool();
  p.traceOpenable = in.ConsumeIntegralInRange(0, 5) != 0;
  p.seed = 1u + in.ConsumeIntegral<uint16_t>();  // 0 would seed from the clock
  const int threads[] = {0, 1, 2, 4, -1, -7, 3, -2};
  p.threads = threads[in.ConsumeIntegralInRange(0, 7)];
  // Slow evaluations make a step worth sharing out; without them a step stays on one thread.
  const int spins[] = {0, 2000, 6000};
  if (ThreadsOf(p.threads) > 1) p.spinNs = spins[in.ConsumeIntegralInRange(0, 2)];
  p.yieldMs = p.record && in.ConsumeIntegralInRange(0, 7) == 0 ? 1 : 0;
  const int drops[] = {0, 0, 5, 2, 1};
  p.dropEvery = drops[in.ConsumeIntegralInRange(0, 4)];

  // Keep every input quick: a yield after each step sleeps for a millisecond, a trace writes
  // every point of every step, and threads cost most when they share small steps.
  const int stepCap = p.yieldMs > 0 ? 8 : (p.trace ? 20 : 60);
  const bool stops = p.record && p.stopEvent && (p.stopAtStart || p.stopAfter > 0);
  if (p.maxSteps > stepCap && !stops) p.maxSteps = stepCap;
  if (ThreadsOf(p.threads) > 1) {
    if (p.points > 16) p.points = 16;
    if (p.maxSteps > 10 && !stops) p.maxSteps = 10;
  }
  // The evaluation limit: none, a few, about the initial points, a few steps in, or plenty.
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 1:
      p.maxCalls = in.ConsumeIntegralInRange(1, 5);
      break;
    case 2:
      p.maxCalls = p.points + in.ConsumeIntegralInRange(-1, 1);
      break;
    case 3:
      p.maxCalls = p.points * in.ConsumeIntegralInRange(2, 6) + in.ConsumeIntegralInRange(-2, 2);
      break;
    case 4:
      p.maxCalls = in.ConsumeBool() ? 1000000 : INT_MAX;
      break;
    case 5:
      p.maxCalls = -in.ConsumeIntegralInRange(1, 3);  // no limit either
      break;
    default:
      p.maxCalls = 0;
      break;
  }
  for (std::size_t i = 0; i < p.lower.size(); ++i) {
    p.boundsFinite = p.boundsFinite && std::isfinite(p.lower[i]) && std::isfinite(p.upper[i]);
  }
  p.factorsSafe =
      std::isfinite(p.increase) && p.increase >= 0 && std::isfinite(p.decrease) && p.decrease >= 0;
  return p;
}

// With TOVSEARCH_FUZZ_VERBOSE set, every problem is described on stderr (to study a crash).
void Describe(const Problem& p) {
  if (!Verbose()) return;
  std::fprintf(stderr, "problem: %zu args, %d points, %d steps, scenario %d, factors %g %g\n",
               p.lower.size(), p.points, p.maxSteps, p.scenario, p.increase, p.decrease);
  for (std::size_t i = 0; i < p.lower.size(); ++i) {
    std::fprintf(stderr, "  [%.17g, %.17g]\n", p.lower[i], p.upper[i]);
  }
  std::fprintf(stderr, "  objective %d, record %d, queue %d (%d), stop %d/%d/%ld, trace %d/%d\n",
               p.objective, p.record, p.queue, p.queueCapacity, p.stopEvent, p.stopAtStart,
               p.stopAfter, p.trace, p.traceOpenable);
  for (double v : p.table) std::fprintf(stderr, "  table %.17g\n", v);
  std::fprintf(stderr,
               "  seed %u, threads %d, spin %d ns, max calls %d, yield %d ms, drop every %d\n",
               p.seed, p.threads, p.spinNs, p.maxCalls, p.yieldMs, p.dropEvery);
}

// The text of a trace after its time-stamped header line.
std::string TraceBody(const std::string& text) {
  Check(text.rfind("\n*** ", 0) == 0, "trace does not start with a header");
  const std::size_t end = text.find('\n', 1);
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

bool SameBits(const double* a, const double* b, int count) {
  return count <= 0 || std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(double)) == 0;
}

void PrintOutcome(const char* label, const CTovSearcher& s, int found) {
  std::fprintf(stderr, "%s: found %d, min %.17g, steps %d, calls %d, centre %.17g (%d):", label,
               found, s.m_minFun, s.m_steps, s.m_calls, s.m_center.m_value, s.m_center.m_count);
  for (int i = 0; i < s.m_center.m_count; ++i) std::fprintf(stderr, " %.17g", s.m_center.m_args[i]);
  std::fprintf(stderr, "\n");
}

// Runs `r`, a copy of `s` made before its run, with the plain objective on this thread, and
// checks that it ends exactly as `s` did: same outcome, same counts, same trace after its header
// (`trace` holds what the run of `s` wrote, empty when it wrote none).
void CompareWithReference(const CTovSearcher& s, int found, const std::string& trace,
                          CTovSearcher& r, const Problem& p) {
  r.m_fun = FunObjective;
  r.m_funCtx = nullptr;
  r.m_batchFun = nullptr;
  r.m_context = nullptr;
  r.m_threads = 0;
  if (r.m_logName != nullptr) {
    r.m_logName =
        p.traceOpenable ? g_referenceTracePath.c_str() : g_missingReferenceTracePath.c_str();
  }
  std::remove(g_referenceTracePath.c_str());
  g.stop = nullptr;
  g.args = &r.m_args;
  g.searcher = &r;
  g_calls.store(0);
  const int referenceFound = r.Find(nullptr);
  Check(r.m_calls == g_calls.load(), "m_calls differs from the evaluations made");
  g.args = &s.m_args;
  g.searcher = &s;

  const bool same = found == referenceFound && SameBits(&s.m_minFun, &r.m_minFun, 1) &&
                    s.m_steps == r.m_steps && s.m_calls == r.m_calls &&
                    s.m_center.m_count == r.m_center.m_count &&
                    SameBits(&s.m_center.m_value, &r.m_center.m_value, 1) &&
                    SameBits(s.m_center.m_args, r.m_center.m_args, s.m_center.m_count);
  if (!same) {
    PrintOutcome("run", s, found);
    PrintOutcome("plain", r, referenceFound);
    Fail("the plain objective on one thread ends elsewhere");
  }
  if (trace.empty()) return;
  bool exists = false;
  const std::string referenceTrace = ReadFile(g_referenceTracePath, &exists);
  Check(exists, "the plain run wrote no trace");
  const std::vector<std::string> a = Lines(TraceBody(trace));
  const std::vector<std::string> b = Lines(TraceBody(referenceTrace));
  for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
    const char* lineA = i < a.size() ? a[i].c_str() : "(end)";
    const char* lineB = i < b.size() ? b[i].c_str() : "(end)";
    if (std::strcmp(lineA, lineB) != 0 || (i < a.size()) != (i < b.size())) {
      std::fprintf(stderr, "trace line %zu:\nrun:   %s\nplain: %s\n", i + 1, lineA, lineB);
      Fail("the plain objective on one thread writes another trace");
    }
  }
}

// Runs `p` on `s` (fresh or cleared) and checks what the run left.
void RunProblem(CTovSearcher& s, const Problem& p, bool addArgs, FuzzedDataProvider& in) {
  Describe(p);
  const std::string& tracePath = p.traceOpenable ? g_tracePath : g_missingTracePath;

  int added = 0;
  for (std::size_t i = 0; addArgs && i < p.lower.size(); ++i) {
    const double lo = p.lower[i];
    const double hi = p.upper[i];
    const bool accept =
        std::isfinite(lo) && std::isfinite(hi) && (hi < lo || std::isfinite(hi - lo));
    const int result = s.AddArg(lo, hi);
    Check(result == (accept ? 1 : 0), "AddArg accepted a bad bound or refused a good one");
    added += result;
  }
  const int n = static_cast<int>(s.m_args.size());
  Check(!addArgs || n == added, "AddArg result does not match the arguments held");
  for (const CTovArg* arg : addArgs ? s.m_args : std::vector<CTovArg*>()) {
    Check(arg->m_min <= arg->m_max && arg->m_width == arg->m_max - arg->m_min,
          "argument range not ordered");
  }

  // How the objective is handed over may change from one run of a searcher to the next.
  const int way = in.ConsumeIntegralInRange(0, 15) == 0
                      ? 0
                      : kWays[in.ConsumeIntegralInRange(0, kWayCount - 1)];
  Context* context = &g_contexts[in.ConsumeBool() ? 1 : 0];
  s.m_fun = (way & kByFun) != 0 ? FunObjective : nullptr;
  s.m_funCtx = (way & kByFunCtx) != 0 ? CtxObjective : nullptr;
  s.m_batchFun = (way & kByBatch) != 0 ? BatchObjective : nullptr;
  s.m_context = context;
  s.m_threads = p.threads;
  s.m_maxCalls = p.maxCalls;
  s.m_yieldMs = p.yieldMs;
  if (Verbose()) std::fprintf(stderr, "  way %d, context %d\n", way, context->tag);
  s.m_maxPoints = p.points;
  s.m_maxSteps = p.maxSteps;
  s.m_scenario = p.scenario;
  s.m_increase = p.increase;
  s.m_decrease = p.decrease;
  s.m_seed = p.seed;
  s.m_comment = kComments[in.ConsumeIntegralInRange(0, 4)];
  s.m_log = p.trace ? 1 : 0;
  s.m_logName = p.trace && in.ConsumeIntegralInRange(0, 7) == 0 ? nullptr : tracePath.c_str();

  CTovMessageQueue queue(p.queueCapacity);
  CTovEvent stop(p.stopAtStart ? 1 : 0);
  _NameItem names[4];
  for (_NameItem& item : names) {
    item.name = kNames[in.ConsumeIntegralInRange(0, 3)];
    item.id = in.ConsumeIntegralInRange(-1, 4);
  }
  _ThreadInfo info{};
  info.hostTag = 11;
  info.hostFlags = 22;
  info.scenarioNames = in.ConsumeBool() ? names : nullptr;
  info.scenarioCount = in.ConsumeIntegralInRange(-1, 4);
  info.stateNames = in.ConsumeBool() ? names : nullptr;
  info.stateCount = in.ConsumeIntegralInRange(-1, 4);
  info.maxSteps = p.maxSteps;
  info.maxPoints = p.points;
  info.scenario = p.scenario;
  info.hWnd = p.queue ? &queue : nullptr;
  info.minFun = -2.0;
  info.steps = -2;
  info.calls = -2;
  info.state = -2;
  info.hStop = p.stopEvent ? &stop : nullptr;
  _ThreadInfo* record = p.record ? &info : nullptr;

  g = ObjectiveState{};
  g.kind = p.objective;
  g.table = p.table;
  g.dropEvery = p.dropEvery;
  g.spinNs = p.spinNs;
  g.count = n;
  g.maxBatch = p.points;
  g.context = context;
  g.stop = (record != nullptr && info.hStop != nullptr) ? &stop : nullptr;
  g.stopAfter = p.stopAfter;
  g.args = &s.m_args;
  g.searcher = &s;
  // Draws stay in their windows and windows in their ranges while the factors are not
  // negative; a problem after ClearAll may start from a window of the cleared one.
  g.checkRange = p.boundsFinite && p.factorsSafe;

  // The same run by the plain objective on this thread, from a copy made before the run; the
  // same run in the plain way gives nothing new.
  const bool plain = way == kByFun && ThreadsOf(p.threads) == 1 && record == nullptr;
  std::unique_ptr<CTovSearcher> reference;
  if (way != 0 && !plain) reference = std::make_unique<CTovSearcher>(s);
  bool existed = false;  // what earlier runs wrote stays ahead of this run's trace
  const std::size_t traceStart = ReadFile(tracePath, &existed).size();

  const bool fresh = s.m_points.empty();
  const double entryMinFun = s.m_minFun;
  const int entrySteps = s.m_steps;
  g_calls.store(0);
  const int found = s.Find(record);
  const long callsAtReturn = g_calls.load();

  const bool ran = way != 0 && p.points > 0 && n > 0;
  // A limit below the initial points discards them: the run ends before its first step.
  const bool cutAtStart = ran && fresh && p.maxCalls > 0 && p.maxCalls < p.points;
  Check(s.m_calls == callsAtReturn, "m_calls differs from the evaluations made");
  if (p.maxCalls > 0) Check(s.m_calls <= p.maxCalls, "more evaluations than the limit");
  if (!ran) {
    Check(s.m_calls == 0, "a run that cannot start counted evaluations");
    Check(s.m_points.empty() || !fresh, "a run that cannot start made points");
  } else if (cutAtStart) {
    Check(s.m_calls == p.maxCalls, "initial points cut short by less than the limit");
    Check(s.m_points.empty(), "initial points kept though the limit cut them short");
  } else {
    // What the run evaluated at least: the initial points (first run only) and every step.
    const long evaluated =
        (fresh ? static_cast<long>(p.points) : 0) + static_cast<long>(s.m_steps) * p.points;
    Check(s.m_calls >= evaluated, "m_calls below the points evaluated");
    Check(static_cast<int>(s.m_points.size()) == p.points, "wrong number of points");
    for (const CTovPoint* point : s.m_points) Check(point->m_count == n, "point lost coordinates");
  }
  Check(found == (s.m_minFun != entryMinFun ? 1 : 0), "Find result does not say if it improved");
  Check(!std::isnan(s.m_minFun), "the best value is not a number");
  if (ran && !cutAtStart) {
    Check(s.m_steps >= 0 && s.m_steps <= (p.maxSteps > 0 ? p.maxSteps : 0), "steps beyond limit");
  } else {
    Check(s.m_steps == entrySteps, "a run that cannot start changed the steps");
  }

  // A best value of this problem comes with its point, inside the box.
  if (s.m_minFun != kNoValue) {
    Check(s.m_center.m_count == n, "best point without its coordinates");
    Check(s.m_center.m_value == s.m_minFun, "best point's value differs from the best value");
    if (p.boundsFinite && p.factorsSafe) {
      for (int i = 0; i < n; ++i) {
        const CTovArg* arg = s.m_args[static_cast<unsigned>(i)];
        Check(InRange(s.m_center.m_args[i], arg->m_min, arg->m_max), "best point outside the box");
        Check(arg->m_width >= 0 && arg->m_width <= (arg->m_max - arg->m_min),
              "window wider than its range");
        Check(InRange(arg->m_cur - arg->m_width * 0.5, arg->m_min, arg->m_max) &&
                  InRange(arg->m_cur + arg->m_width * 0.5, arg->m_min, arg->m_max),
              "window outside its range");
      }
    }
  }

  // The record and the messages.
  Check(info.hostTag == 11 && info.hostFlags == 22, "host fields touched");
  if (record == nullptr) {
    Check(info.state == -2 && info.steps == -2 && info.calls == -2 && info.minFun == -2.0,
          "record written without being handed over");
  } else {
    Check(info.state == -2 || info.state == STATE_CONVERGED || info.state == STATE_STOPPED,
          "unknown state written");
    if (info.state == STATE_STOPPED) Check(stop.IsSet() == 1, "stopped without a stop");
    if (info.state == STATE_CONVERGED) Check(p.scenario == 1 || p.scenario == 2, "converged");
    // Only a spent evaluation limit ends a run early and leaves the state alone.
    const bool limitSpent = p.maxCalls > 0 && s.m_calls == p.maxCalls;
    if (info.state == -2 && ran && !limitSpent) {
      Check(s.m_steps == (p.maxSteps > 0 ? p.maxSteps : 0), "run ended early with no state");
    }
    if (ran && s.m_steps > 0) Check(info.steps == s.m_steps, "record steps differ");
    // A stop is seen by the first step that evaluates a point.
    const bool stepEvaluates = p.maxCalls <= 0 || p.maxCalls > (fresh ? p.points : 0);
    if (p.stopAtStart && info.hStop != nullptr && ran && p.maxSteps > 0 && stepEvaluates) {
      Check(info.state == STATE_STOPPED && s.m_steps == 0, "a signalled stop did not stop");
    }
    if (p.queue) {
      const int waiting = queue.Count();
      Check(waiting <= p.queueCapacity, "queue holds more than its capacity");
      if (waiting < p.queueCapacity) {
        int stepNotes = 0;
        long lastProgress = 0;
        TovMessage m{};
        while (queue.Get(&m, 0) == 1) {
          Check(m.lParam == 0, "message with an lParam");
          if (m.message == WM_SEARCH_NOTIFY) {
            Check(m.wParam == NOTIFY_STEP || m.wParam == NOTIFY_MINIMUM, "unknown notification");
            stepNotes += m.wParam == NOTIFY_STEP;
          } else {
            Check(m.message == WM_SEARCH_PROGRESS, "unknown message");
            Check(static_cast<long>(m.wParam) > lastProgress && m.wParam <= 32767,
                  "progress not growing within 1..32767");
            lastProgress = static_cast<long>(m.wParam);
          }
        }
        Check(stepNotes == (ran ? s.m_steps : 0), "NOTIFY_STEP count differs from the steps");
        if (ran && s.m_steps > 0 && s.m_steps == p.maxSteps) {
          Check(lastProgress == 32767, "a run to its limit did not end at 32767");
        }
      }
    }
  }

  // The trace, when one was asked for.
  bool exists = false;
  const std::string trace = ReadFile(tracePath, &exists);
  if (!p.trace || s.m_logName == nullptr || !p.traceOpenable) {
    Check(s.m_log == 0 || !p.trace, "m_log left on without a trace");
    Check(!p.traceOpenable ? !exists : true, "unopenable trace created");
  } else {
    Check(s.m_log == 1 && exists, "trace not written");
    CheckTrace(trace, n, p.points);
  }
  Check(s.m_fileLog.m_file == nullptr, "log left open after Find");

  // The report: appended after what the file already held, exactly as the state says.
  if (in.ConsumeBool()) {
    const bool openable = in.ConsumeIntegralInRange(0, 5) != 0;
    const std::string& path = openable ? g_reportPath : g_missingReportPath;
    const _ThreadInfo* reportRecord = in.ConsumeBool() ? &info : nullptr;
    const std::string before = "earlier content\n";
    if (openable) {
      FILE* f = std::fopen(path.c_str(), "w");
      Check(f != nullptr, "cannot prepare report file");
      std::fputs(before.c_str(), f);
      std::fclose(f);
    }
    s.WriteResalt(const_cast<_ThreadInfo*>(reportRecord), path.c_str());
    const std::string report = ReadFile(path, &exists);
    Check(exists == openable, "report file existence");
    if (openable) {
      const std::string expected = ExpectedReport(s, reportRecord);
      const std::size_t headerEnd = before.size() + 30;  // "\n*** " + 24 + "\n"
      Check(report.compare(0, before.size(), before) == 0, "report lost earlier content");
      Check(report.size() >= headerEnd && report[before.size()] == '\n' &&
                HeaderLine(report.substr(before.size() + 1, 28)) && report[headerEnd - 1] == '\n',
            "report header");
      if (report.compare(headerEnd, std::string::npos, expected) != 0) {
        std::fprintf(stderr, "report:\n%s\nexpected:\n%s\n", report.c_str() + headerEnd,
                     expected.c_str());
        Fail("report differs");
      }
    }
    Check(s.m_fileLog.m_file == nullptr, "log left open after the report");
  }

  // Arguments cannot be added once the searcher holds points.
  if (!s.m_points.empty()) Check(s.AddArg(0.0, 1.0) == 0, "AddArg accepted after a run");
  Check(g_calls.load() == callsAtReturn, "objective called after Find returned");

  // A stop depends on when it is seen, which threads change; any other run is the same.
  const bool stopped = record != nullptr && info.hStop != nullptr && stop.IsSet() != 0;
  if (reference != nullptr && !stopped) {
    const bool traced = p.trace && s.m_logName != nullptr && p.traceOpenable;
    CompareWithReference(s, found, traced ? trace.substr(traceStart) : std::string(), *reference,
                         p);
  }
}

// A deep copy, made by construction or by assignment, runs exactly like its original.
void CheckCopy(CTovSearcher& s) {
  s.m_log = 0;
  // These runs have no stop event: keep them short whatever the first run's limit was.
  if (s.m_maxSteps > 60) s.m_maxSteps = 60;
  CTovSearcher copy(s);
  CTovSearcher assigned;
  assigned = copy;
  g.stop = nullptr;
  struct Result {
    double minFun;
    int calls, steps;
    std::vector<double> center;
  };
  const auto run = [](CTovSearcher& searcher) {
    g_calls.store(0);
    searcher.Find(nullptr);
    const long calls = g_calls.load();
    Check(searcher.m_calls == calls, "m_calls differs from the evaluations made");
    if (searcher.m_maxCalls > 0) {
      Check(searcher.m_calls <= searcher.m_maxCalls, "more evaluations than the limit");
    }
    return Result{searcher.m_minFun, searcher.m_calls, searcher.m_steps,
                  std::vector<double>(searcher.m_center.m_args,
                                      searcher.m_center.m_args + searcher.m_center.m_count)};
  };
  const Result a = run(s);
  const Result b = run(copy);
  const Result c = run(assigned);
  for (const Result* r : {&b, &c}) {
    Check(std::memcmp(&a.minFun, &r->minFun, sizeof(double)) == 0, "copies run differently");
    Check(a.calls == r->calls && a.steps == r->steps, "copies count differently");
    const bool same = a.center.size() == r->center.size() &&
                      (a.center.empty() || std::memcmp(a.center.data(), r->center.data(),
                                                       a.center.size() * sizeof(double)) == 0);
    if (!same) {
      for (std::size_t i = 0; i < a.center.size() || i < r->center.size(); ++i) {
        std::fprintf(stderr, "%zu: %.17g %.17g\n", i, i < a.center.size() ? a.center[i] : -1.0,
                     i < r->center.size() ? r->center[i] : -1.0);
      }
      std::fprintf(stderr, "min %.17g steps %d calls %d\n", a.minFun, a.steps, a.calls);
      Fail("copies end at different points");
    }
  }
  Check(g_calls.load() == c.calls, "objective called after Find returned");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/tovsearch-fuzz-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) std::abort();
  g_dir = dir;
  g_tracePath = g_dir + "/trace.txt";
  g_missingTracePath = g_dir + "/missing/trace.txt";
  g_reportPath = g_dir + "/report.txt";
  g_missingReportPath = g_dir + "/missing/report.txt";
  g_referenceTracePath = g_dir + "/reference.txt";
  g_missingReferenceTracePath = g_dir + "/missing/reference.txt";
  std::atexit([] {
    RemoveFiles();
    rmdir(g_dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  RemoveFiles();
  const Problem first = MakeProblem(in);
  CTovSearcher s;
  RunProblem(s, first, true, in);
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 1:  // continue the same search
      RunProblem(s, first, false, in);
      break;
    case 2: {  // a new problem on the same searcher, whose best point is left from the last
      s.ClearAll();
      RemoveFiles();
      RunProblem(s, MakeProblem(in), true, in);
      break;
    }
    case 3:
      CheckCopy(s);
      break;
    default:
      break;
  }
  return 0;
}
