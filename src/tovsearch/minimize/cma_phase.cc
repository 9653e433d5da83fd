#include "tovsearch/minimize/cma_phase.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

namespace tov_detail {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Where a run starts: a point drawn in the middle of the box, as far from its faces as the
// first step size is long.
constexpr double kStartMargin = 0.1;
// The stopping rules: the values of the last generations within this of each other; every step
// below this share of the box; the covariance's condition above this.
constexpr double kTolFun = 1e-12;
constexpr double kTolX = 1e-12;
constexpr double kMaxCondition = 1e14;
// Only in this many arguments does a run end for a lack of progress over a fifth of its
// generations (at least 120): on Katsuura's and Lunacek's functions in 3 to 20 arguments, and
// on the sharp ridge in 40, runs that went that long without a gain found the optimum later
// (docs/quality.md); in 2 arguments the quality benchmark's Schaffer function needs the restart.
constexpr int kMostStagnantArguments = 2;
// A point outside the box is evaluated on the box; its rank pays for its distance, in units of
// the generation's spread of values, so that the mean does not drift out along a face.
constexpr double kPenaltyWeight = 1e2;

// The strategy's constants for n arguments and λ points a generation (the standard choices).
struct Parameters {
  int n, lambda, mu;
  std::vector<double> weights;
  double muEff, cc, cs, c1, cmu, damps, chiN;
  int eigenEvery;

  Parameters(int n_, int lambda_) : n(n_), lambda(lambda_), mu(lambda_ / 2) {
    for (int i = 0; i < mu; ++i) weights.push_back(std::log(mu + 0.5) - std::log(i + 1.0));
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    double squares = 0.0;
    for (double& w : weights) {
      w /= sum;
      squares += w * w;
    }
    muEff = 1.0 / squares;
    const double dn = n;
    cc = (4.0 + muEff / dn) / (dn + 4.0 + 2.0 * muEff / dn);
    cs = (muEff + 2.0) / (dn + muEff + 5.0);
    c1 = 2.0 / ((dn + 1.3) * (dn + 1.3) + muEff);
    cmu = std::min(1.0 - c1, 2.0 * (muEff - 2.0 + 1.0 / muEff) / ((dn + 2.0) * (dn + 2.0) + muEff));
    damps = 1.0 + 2.0 * std::max(0.0, std::sqrt((muEff - 1.0) / (dn + 1.0)) - 1.0) + cs;
    chiN = std::sqrt(dn) * (1.0 - 1.0 / (4.0 * dn) + 1.0 / (21.0 * dn * dn));
    eigenEvery = std::max(1, static_cast<int>(1.0 / (c1 + cmu) / dn / 10.0));
  }
};

// Normal draws from the phase's own stream, by the polar method: the same numbers on every
// standard library.
class Normal {
 public:
  explicit Normal(std::uint64_t seed) : m_engine(seed) {}
  double Uniform() { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53; }
  double Next() {
    if (m_has) {
      m_has = false;
      return m_spare;
    }
    double u, v, s;
    do {
      u = 2.0 * Uniform() - 1.0;
      v = 2.0 * Uniform() - 1.0;
      s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(s) / s);
    m_spare = v * factor;
    m_has = true;
    return u * factor;
  }

 private:
  std::mt19937_64 m_engine;
  double m_spare = 0.0;
  bool m_has = false;
};

struct State {
  VectorXd mean, pc, ps, diag;  // diag: the square roots of C's eigenvalues
  MatrixXd C, B;
  double sigma;
  int generation = 0;
};

// One generation's points: y (the steps, in the scaled box), the scaled point held in the box,
// and the caller's point.
struct Generation {
  MatrixXd y, z;
  std::vector<std::vector<double>> x;
  std::vector<double> values, fitness;
  std::vector<int> order;
};

// The distribution before the first generation: the task's start, scaled and held kStartMargin
// inside the box, or a mean drawn in the middle of the box; no learned shape, the task's step
// size. The mean is drawn in either case, so that the phase's later draws do not depend on
// where it starts.
State StartState(const CmaTask& task, Normal& normal) {
  const int n = static_cast<int>(task.lower.size());
  State s;
  s.mean.resize(n);
  for (int i = 0; i < n; ++i) {
    s.mean(i) = kStartMargin + (1.0 - 2.0 * kStartMargin) * normal.Uniform();
  }
  for (unsigned i = 0; i < task.start.size(); ++i) {
    const double scaled = (task.start[i] - task.lower[i]) / (task.upper[i] - task.lower[i]);
    s.mean(i) = std::clamp(scaled, kStartMargin, 1.0 - kStartMargin);
  }
  s.pc = VectorXd::Zero(n);
  s.ps = VectorXd::Zero(n);
  s.C = MatrixXd::Identity(n, n);
  s.B = MatrixXd::Identity(n, n);
  s.diag = VectorXd::Ones(n);
  s.sigma = task.sigma;
  return s;
}

Generation EmptyGeneration(int n, int lambda) {
  const auto count = static_cast<unsigned>(lambda);
  return {MatrixXd(n, lambda),
          MatrixXd(n, lambda),
          std::vector<std::vector<double>>(count, std::vector<double>(static_cast<unsigned>(n))),
          std::vector<double>(count),
          std::vector<double>(count),
          std::vector<int>(count)};
}

void Sample(const Parameters& p, const State& s, Normal& normal, Generation& g) {
  for (int k = 0; k < p.lambda; ++k) {
    VectorXd u(p.n);
    for (int i = 0; i < p.n; ++i) u(i) = normal.Next();
    g.y.col(k) = s.B * s.diag.cwiseProduct(u);
    g.z.col(k) = s.mean + s.sigma * g.y.col(k);
  }
}

// The values of the generation's points, held in the box: how many, from the first, have theirs
// (fewer than all when the round came back cut).
std::size_t EvaluateGeneration(const CmaTask& task, const Parameters& p, Round& round,
                               Generation& g) {
  std::vector<const double*> pointers(static_cast<unsigned>(p.lambda));
  for (int k = 0; k < p.lambda; ++k) {
    std::vector<double>& x = g.x[static_cast<unsigned>(k)];
    for (int i = 0; i < p.n; ++i) {
      const double zi = std::clamp(g.z(i, k), 0.0, 1.0);
      const unsigned ui = static_cast<unsigned>(i);
      x[ui] = zi == 1.0 ? task.upper[ui] : task.lower[ui] + zi * (task.upper[ui] - task.lower[ui]);
    }
    pointers[static_cast<unsigned>(k)] = x.data();
  }
  return round.Evaluate(pointers, g.values);
}

// The generation's ranking: each value (a failure worst of all) plus the price of the distance
// by which its point left the box.
void Rank(const Parameters& p, Generation& g) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double v : g.values) {
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  const double spread = hi > lo ? hi - lo : 1e-12 * (1.0 + (std::isfinite(lo) ? std::abs(lo) : 0));
  for (int k = 0; k < p.lambda; ++k) {
    const double v = g.values[static_cast<unsigned>(k)];
    double out = 0.0;
    for (int i = 0; i < p.n; ++i) {
      const double zi = g.z(i, k);
      const double d = zi < 0.0 ? -zi : (zi > 1.0 ? zi - 1.0 : 0.0);
      out += d * d;
    }
    const double value = std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
    g.fitness[static_cast<unsigned>(k)] = value + kPenaltyWeight * spread * out;
  }
  std::iota(g.order.begin(), g.order.end(), 0);
  std::stable_sort(g.order.begin(), g.order.end(), [&](int a, int b) {
    return g.fitness[static_cast<unsigned>(a)] < g.fitness[static_cast<unsigned>(b)];
  });
}

void Update(const Parameters& p, const Generation& g, State& s) {
  VectorXd yw = VectorXd::Zero(p.n);
  for (int i = 0; i < p.mu; ++i) {
    yw += p.weights[static_cast<unsigned>(i)] * g.y.col(g.order[static_cast<unsigned>(i)]);
  }
  s.mean += s.sigma * yw;
  // C^(-1/2) yw = B D^-1 B' yw
  const VectorXd whitened = s.B * (s.B.transpose() * yw).cwiseQuotient(s.diag);
  s.ps = (1.0 - p.cs) * s.ps + std::sqrt(p.cs * (2.0 - p.cs) * p.muEff) * whitened;
  ++s.generation;
  const double psNorm = s.ps.norm();
  const double decay = 1.0 - std::pow(1.0 - p.cs, 2.0 * s.generation);
  const bool hsig = psNorm / std::sqrt(decay) / p.chiN < 1.4 + 2.0 / (p.n + 1.0);
  s.pc = (1.0 - p.cc) * s.pc + (hsig ? std::sqrt(p.cc * (2.0 - p.cc) * p.muEff) : 0.0) * yw;
  MatrixXd rankMu = MatrixXd::Zero(p.n, p.n);
  for (int i = 0; i < p.mu; ++i) {
    const auto yi = g.y.col(g.order[static_cast<unsigned>(i)]);
    rankMu.noalias() += p.weights[static_cast<unsigned>(i)] * yi * yi.transpose();
  }
  const double lost = hsig ? 0.0 : p.cc * (2.0 - p.cc);
  s.C = (1.0 - p.c1 - p.cmu) * s.C + p.c1 * (s.pc * s.pc.transpose() + lost * s.C) + p.cmu * rankMu;
  s.sigma *= std::exp((p.cs / p.damps) * (psNorm / p.chiN - 1.0));
}

// B and D from C; false when C lost its positive definiteness.
bool Decompose(State& s) {
  s.C = s.C.triangularView<Eigen::Upper>();
  s.C = s.C.selfadjointView<Eigen::Upper>();
  const Eigen::SelfAdjointEigenSolver<MatrixXd> eigen(s.C);
  if (eigen.info() != Eigen::Success || eigen.eigenvalues().minCoeff() <= 0.0) return false;
  s.B = eigen.eigenvectors();
  s.diag = eigen.eigenvalues().cwiseSqrt();
  return true;
}

// The stopping rules that watch the values: the best of each generation over the last ones.
class ValueHistory {
 public:
  ValueHistory(const Parameters& p)
      : m_flatSpan(10 + static_cast<int>(std::ceil(30.0 * p.n / p.lambda))),
        m_stagnationMin(120 + static_cast<int>(30.0 * p.n / p.lambda)) {}

  void Add(const Generation& g) {
    const double best = g.fitness[static_cast<unsigned>(g.order.front())];
    const double worst = g.fitness[static_cast<unsigned>(g.order.back())];
    m_lastRange = worst - best;
    m_best.push_back(best);
    m_median.push_back(g.fitness[static_cast<unsigned>(g.order[g.order.size() / 2])]);
    if (m_best.size() > kKept) {
      m_best.pop_front();
      m_median.pop_front();
    }
  }

  // The values of the last generations, and all of the newest one, within kTolFun.
  bool Flat() const {
    if (static_cast<int>(m_best.size()) < m_flatSpan || !(m_lastRange < kTolFun)) return false;
    const auto from = m_best.end() - m_flatSpan;
    const auto [lo, hi] = std::minmax_element(from, m_best.end());
    return *hi - *lo < kTolFun;
  }

  // Neither the best nor the median value of the newest 20 generations below those of the
  // oldest 20 of the last fifth of the run (at least m_stagnationMin generations).
  bool Stagnant(int generation) const {
    const int span = std::clamp(generation / 5, m_stagnationMin, static_cast<int>(kKept));
    if (static_cast<int>(m_best.size()) < span) return false;
    return !Improved(m_best, span) && !Improved(m_median, span);
  }

 private:
  static constexpr std::size_t kKept = 20000;
  static constexpr int kCompared = 20;

  static double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }
  static bool Improved(const std::deque<double>& values, int span) {
    const auto end = values.end();
    const std::vector<double> newest(end - kCompared, end);
    const std::vector<double> oldest(end - span, end - span + kCompared);
    return Median(newest) < Median(oldest);
  }

  int m_flatSpan, m_stagnationMin;
  double m_lastRange = 0.0;
  std::deque<double> m_best, m_median;
};

// Steps too small to matter or to change the mean.
bool StepsTooSmall(const Parameters& p, const State& s) {
  const double largest =
      s.sigma * std::max(s.pc.cwiseAbs().maxCoeff(), s.C.diagonal().cwiseSqrt().maxCoeff());
  if (largest < kTolX) return true;
  const int axis = s.generation % p.n;
  const VectorXd moved = s.mean + 0.1 * s.sigma * s.diag(axis) * s.B.col(axis);
  if (moved == s.mean) return true;
  for (int i = 0; i < p.n; ++i) {
    if (s.mean(i) == s.mean(i) + 0.2 * s.sigma * std::sqrt(s.C(i, i))) return true;
  }
  return false;
}

bool IllConditioned(const State& s) {
  const double ratio = s.diag.maxCoeff() / s.diag.minCoeff();
  return ratio * ratio > kMaxCondition;
}

// The rule that ends the run after this generation, if any.
std::optional<CmaStop> Stopped(const Parameters& p, const State& s, const ValueHistory& history,
                               int maxGenerations) {
  if (history.Flat()) return CmaStop::kFlat;
  if (p.n <= kMostStagnantArguments && history.Stagnant(s.generation)) return CmaStop::kStagnant;
  if (StepsTooSmall(p, s)) return CmaStop::kSmallSteps;
  if (IllConditioned(s)) return CmaStop::kCondition;
  if (s.generation >= maxGenerations) return CmaStop::kGenerations;
  return std::nullopt;
}

void Offer(const Generation& g, std::size_t count, CmaOutcome& out) {
  for (std::size_t k = 0; k < count; ++k) {
    out.best.Offer(g.values[k], g.x[k]);
  }
}

}  // namespace

int CmaDefaultPopulation(int n) { return 4 + static_cast<int>(3.0 * std::log(n)); }

CmaOutcome RunCmaPhase(const CmaTask& task, Round& round) {
  const int n = static_cast<int>(task.lower.size());
  const Parameters p(n, std::max(2, task.population));
  Normal normal(task.seed);
  State s = StartState(task, normal);
  const int maxGenerations =
      100 + static_cast<int>(150.0 * (n + 3) * (n + 3) / std::sqrt(p.lambda));
  Generation g = EmptyGeneration(n, p.lambda);
  ValueHistory history(p);
  CmaOutcome out;
  for (;;) {
    Sample(p, s, normal, g);
    const std::size_t made = EvaluateGeneration(task, p, round, g);
    out.made += static_cast<long long>(made);
    Offer(g, made, out);
    if (made < static_cast<std::size_t>(p.lambda)) break;  // the budget or the run ended
    Rank(p, g);
    history.Add(g);
    Update(p, g, s);
    if (task.afterGeneration) task.afterGeneration();
    // Rounding can cost the covariance its positive definiteness once it is that ill-conditioned.
    if (s.generation % p.eigenEvery == 0 && !Decompose(s)) {
      out.stop = CmaStop::kCondition;
      break;
    }
    if (const std::optional<CmaStop> stop = Stopped(p, s, history, maxGenerations)) {
      out.stop = *stop;
      break;
    }
  }
  out.generations = s.generation;
  return out;
}

}  // namespace tov_detail
