#include "bench/quality/functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace tov_quality {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Sq(double v) { return v * v; }

// ---- Smooth

double Booth(const double* x, int) {
  return Sq(x[0] + 2.0 * x[1] - 7.0) + Sq(2.0 * x[0] + x[1] - 5.0);
}

double Matyas(const double* x, int) {
  return 0.26 * (x[0] * x[0] + x[1] * x[1]) - 0.48 * x[0] * x[1];
}

double Zakharov(const double* x, int n) {
  double squares = 0.0, weighted = 0.0;
  for (int i = 0; i < n; ++i) {
    squares += x[i] * x[i];
    weighted += 0.5 * (i + 1) * x[i];
  }
  return squares + Sq(weighted) + Sq(Sq(weighted));
}

double Trid(const double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += Sq(x[i] - 1.0);
  for (int i = 1; i < n; ++i) sum -= x[i] * x[i - 1];
  return sum;
}

double Sphere(const double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

double SumSquares(const double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (i + 1) * x[i] * x[i];
  return sum;
}

double RotatedHyperEllipsoid(const double* x, int n) {
  double sum = 0.0, inner = 0.0;
  for (int i = 0; i < n; ++i) {
    inner += x[i] * x[i];
    sum += inner;
  }
  return sum;
}

double SumOfDifferentPowers(const double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += std::pow(std::fabs(x[i]), i + 2);
  return sum;
}

double Exponential(const double* x, int n) { return -std::exp(-0.5 * Sphere(x, n)); }

// Brown's function of Jamil & Yang (not the badly scaled Moré-Garbow-Hillstrom problem).
double BrownJy(const double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i + 1 < n; ++i) {
    const double a = x[i] * x[i], b = x[i + 1] * x[i + 1];
    sum += std::pow(a, b + 1.0) + std::pow(b, a + 1.0);
  }
  return sum;
}

// ---- Ill-conditioned: valleys and badly scaled problems

double Rosenbrock(const double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i + 1 < n; ++i) sum += 100.0 * Sq(x[i + 1] - x[i] * x[i]) + Sq(x[i] - 1.0);
  return sum;
}

double Beale(const double* x, int) {
  const double a = x[0], b = x[1];
  return Sq(1.5 - a + a * b) + Sq(2.25 - a + a * b * b) + Sq(2.625 - a + a * b * b * b);
}

// Colville's function, which is also the Wood function of Moré-Garbow-Hillstrom.
double Colville(const double* x, int) {
  return 100.0 * Sq(x[0] * x[0] - x[1]) + Sq(x[0] - 1.0) + Sq(x[2] - 1.0) +
         90.0 * Sq(x[2] * x[2] - x[3]) + 10.1 * (Sq(x[1] - 1.0) + Sq(x[3] - 1.0)) +
         19.8 * (x[1] - 1.0) * (x[3] - 1.0);
}

double DixonPrice(const double* x, int n) {
  double sum = Sq(x[0] - 1.0);
  for (int i = 1; i < n; ++i) sum += (i + 1) * Sq(2.0 * x[i] * x[i] - x[i - 1]);
  return sum;
}

// Powell's singular function, in groups of four.
double PowellSingular(const double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i + 3 < n; i += 4) {
    sum += Sq(x[i] + 10.0 * x[i + 1]) + 5.0 * Sq(x[i + 2] - x[i + 3]) +
           Sq(Sq(x[i + 1] - 2.0 * x[i + 2])) + 10.0 * Sq(Sq(x[i] - x[i + 3]));
  }
  return sum;
}

// Perm function 0, d, beta with beta = 10.
double Perm0(const double* x, int n) {
  constexpr double kBeta = 10.0;
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    double inner = 0.0;
    for (int j = 1; j <= n; ++j) {
      inner += (j + kBeta) * (std::pow(x[j - 1], i) - std::pow(1.0 / j, i));
    }
    sum += inner * inner;
  }
  return sum;
}

double Leon(const double* x, int) { return 100.0 * Sq(x[1] - x[0] * x[0] * x[0]) + Sq(1.0 - x[0]); }

double FreudensteinRoth(const double* x, int) {
  const double a = -13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1];
  const double b = -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1];
  return a * a + b * b;
}

double HelicalValley(const double* x, int) {
  double theta;
  if (x[0] > 0.0) {
    theta = std::atan(x[1] / x[0]) / (2.0 * kPi);
  } else if (x[0] < 0.0) {
    theta = std::atan(x[1] / x[0]) / (2.0 * kPi) + 0.5;
  } else {
    theta = x[1] >= 0.0 ? 0.25 : -0.25;
  }
  const double a = 10.0 * (x[2] - 10.0 * theta);
  const double b = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
  return a * a + b * b + x[2] * x[2];
}

double PowellBadlyScaled(const double* x, int) {
  return Sq(1e4 * x[0] * x[1] - 1.0) + Sq(std::exp(-x[0]) + std::exp(-x[1]) - 1.0001);
}

double BrownBadlyScaled(const double* x, int) {
  return Sq(x[0] - 1e6) + Sq(x[1] - 2e-6) + Sq(x[0] * x[1] - 2.0);
}

double Box3d(const double* x, int) {
  double sum = 0.0;
  for (int i = 1; i <= 10; ++i) {
    const double t = 0.1 * i;
    sum +=
        Sq(std::exp(-t * x[0]) - std::exp(-t * x[1]) - x[2] * (std::exp(-t) - std::exp(-10.0 * t)));
  }
  return sum;
}

double JennrichSampson(const double* x, int) {
  double sum = 0.0;
  for (int i = 1; i <= 10; ++i)
    sum += Sq(2.0 + 2.0 * i - (std::exp(i * x[0]) + std::exp(i * x[1])));
  return sum;
}

double KowalikOsborne(const double* x, int) {
  static const double y[] = {0.1957, 0.1947, 0.1735, 0.1600, 0.0844, 0.0627,
                             0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
  static const double u[] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625};
  double sum = 0.0;
  for (int i = 0; i < 11; ++i) {
    sum += Sq(y[i] - x[0] * (u[i] * u[i] + u[i] * x[1]) / (u[i] * u[i] + u[i] * x[2] + x[3]));
  }
  return sum;
}

double Bard(const double* x, int) {
  static const double y[] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                             0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
  double sum = 0.0;
  for (int i = 1; i <= 15; ++i) {
    const double u = i, v = 16 - i, w = std::min(u, v);
    sum += Sq(y[i - 1] - (x[0] + u / (v * x[1] + w * x[2])));
  }
  return sum;
}

// Meyer's problem with time and parameters rescaled: t = 0.45 + 0.05 i, y / 1000, model
// x1 exp(10 x2 / (t + x3) - 13). The minimum is the original 87.9458 times 1e-6.
double MeyerScaled(const double* x, int) {
  static const double y[] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                             8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
  double sum = 0.0;
  for (int i = 1; i <= 16; ++i) {
    const double t = 0.45 + 0.05 * i;
    sum += Sq(x[0] * std::exp(10.0 * x[1] / (t + x[2]) - 13.0) - y[i - 1] / 1000.0);
  }
  return sum;
}

double BiggsExp6(const double* x, int) {
  double sum = 0.0;
  for (int i = 1; i <= 13; ++i) {
    const double t = 0.1 * i;
    const double y = std::exp(-t) - 5.0 * std::exp(-10.0 * t) + 3.0 * std::exp(-4.0 * t);
    sum += Sq(x[2] * std::exp(-t * x[0]) - x[3] * std::exp(-t * x[1]) + x[5] * std::exp(-t * x[4]) -
              y);
  }
  return sum;
}

double Osborne1(const double* x, int) {
  static const double y[] = {0.844, 0.908, 0.932, 0.936, 0.925, 0.908, 0.881, 0.850, 0.818,
                             0.784, 0.751, 0.718, 0.685, 0.658, 0.628, 0.603, 0.580, 0.558,
                             0.538, 0.522, 0.506, 0.490, 0.478, 0.467, 0.457, 0.448, 0.438,
                             0.431, 0.424, 0.420, 0.414, 0.411, 0.406};
  double sum = 0.0;
  for (int i = 0; i < 33; ++i) {
    const double t = 10.0 * i;
    sum += Sq(y[i] - (x[0] + x[1] * std::exp(-t * x[3]) + x[2] * std::exp(-t * x[4])));
  }
  return sum;
}

// ---- Multimodal

double McCormick(const double* x, int) {
  return std::sin(x[0] + x[1]) + Sq(x[0] - x[1]) - 1.5 * x[0] + 2.5 * x[1] + 1.0;
}

double StyblinskiTang(const double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += Sq(Sq(x[i])) - 16.0 * Sq(x[i]) + 5.0 * x[i];
  return 0.5 * sum;
}

double SixHumpCamel(const double* x, int) {
  const double a = x[0] * x[0], b = x[1] * x[1];
  return (4.0 - 2.1 * a + a * a / 3.0) * a + x[0] * x[1] + (-4.0 + 4.0 * b) * b;
}

double Branin(const double* x, int) {
  const double b = 5.1 / (4.0 * kPi * kPi), c = 5.0 / kPi, t = 1.0 / (8.0 * kPi);
  return Sq(x[1] - b * x[0] * x[0] + c * x[0] - 6.0) + 10.0 * (1.0 - t) * std::cos(x[0]) + 10.0;
}

double GoldsteinPrice(const double* x, int) {
  const double a = x[0], b = x[1];
  const double p = 1.0 + Sq(a + b + 1.0) *
                             (19.0 - 14.0 * a + 3.0 * a * a - 14.0 * b + 6.0 * a * b + 3.0 * b * b);
  const double q = 30.0 + Sq(2.0 * a - 3.0 * b) * (18.0 - 32.0 * a + 12.0 * a * a + 48.0 * b -
                                                   36.0 * a * b + 27.0 * b * b);
  return p * q;
}

double Himmelblau(const double* x, int) {
  return Sq(x[0] * x[0] + x[1] - 11.0) + Sq(x[0] + x[1] * x[1] - 7.0);
}

double Easom(const double* x, int) {
  return -std::cos(x[0]) * std::cos(x[1]) * std::exp(-(Sq(x[0] - kPi) + Sq(x[1] - kPi)));
}

double Bukin6(const double* x, int) {
  return 100.0 * std::sqrt(std::fabs(x[1] - 0.01 * x[0] * x[0])) + 0.01 * std::fabs(x[0] + 10.0);
}

double Levy(const double* x, int n) {
  auto w = [&](int i) { return 1.0 + (x[i] - 1.0) / 4.0; };
  double sum = Sq(std::sin(kPi * w(0)));
  for (int i = 0; i + 1 < n; ++i) {
    sum += Sq(w(i) - 1.0) * (1.0 + 10.0 * Sq(std::sin(kPi * w(i) + 1.0)));
  }
  const double last = w(n - 1);
  return sum + Sq(last - 1.0) * (1.0 + Sq(std::sin(2.0 * kPi * last)));
}

// Michalewicz with steepness m = 10.
double Michalewicz(const double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    sum -= std::sin(x[i]) * std::pow(std::sin((i + 1) * x[i] * x[i] / kPi), 20);
  }
  return sum;
}

// Schwefel's function with the constant 418.9829 d written out in full, so that the minimum
// is 0 rather than 1.27e-5 d.
double Schwefel(const double* x, int n) {
  double sum = 418.98288727243369 * n;
  for (int i = 0; i < n; ++i) sum -= x[i] * std::sin(std::sqrt(std::fabs(x[i])));
  return sum;
}

template <int kM>
double Shekel(const double* x, int) {
  static const double beta[] = {1, 2, 2, 4, 4, 6, 3, 7, 5, 5};
  // Dixon and Szego's centres (the seventh is (5, 5, 3, 3); some collections print (5, 3, 5, 3),
  // which moves the minima of Shekel 7 and 10 by 3e-5).
  static const double c[4][10] = {{4, 1, 8, 6, 3, 2, 5, 8, 6, 7},
                                  {4, 1, 8, 6, 7, 9, 5, 1, 2, 3.6},
                                  {4, 1, 8, 6, 3, 2, 3, 8, 6, 7},
                                  {4, 1, 8, 6, 7, 9, 3, 1, 2, 3.6}};
  double sum = 0.0;
  for (int i = 0; i < kM; ++i) {
    double inner = 0.1 * beta[i];
    for (int j = 0; j < 4; ++j) inner += Sq(x[j] - c[j][i]);
    sum -= 1.0 / inner;
  }
  return sum;
}

double Hartmann3(const double* x, int) {
  static const double alpha[] = {1.0, 1.2, 3.0, 3.2};
  static const double a[4][3] = {{3, 10, 30}, {0.1, 10, 35}, {3, 10, 30}, {0.1, 10, 35}};
  static const double p[4][3] = {{0.3689, 0.1170, 0.2673},
                                 {0.4699, 0.4387, 0.7470},
                                 {0.1091, 0.8732, 0.5547},
                                 {0.0381, 0.5743, 0.8828}};
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    double inner = 0.0;
    for (int j = 0; j < 3; ++j) inner += a[i][j] * Sq(x[j] - p[i][j]);
    sum -= alpha[i] * std::exp(-inner);
  }
  return sum;
}

double Hartmann6(const double* x, int) {
  static const double alpha[] = {1.0, 1.2, 3.0, 3.2};
  static const double a[4][6] = {{10, 3, 17, 3.5, 1.7, 8},
                                 {0.05, 10, 17, 0.1, 8, 14},
                                 {3, 3.5, 1.7, 10, 17, 8},
                                 {17, 8, 0.05, 10, 0.1, 14}};
  static const double p[4][6] = {{0.1312, 0.1696, 0.5569, 0.0124, 0.8283, 0.5886},
                                 {0.2329, 0.4135, 0.8307, 0.3736, 0.1004, 0.9991},
                                 {0.2348, 0.1451, 0.3522, 0.2883, 0.3047, 0.6650},
                                 {0.4047, 0.8828, 0.8732, 0.5743, 0.1091, 0.0381}};
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    double inner = 0.0;
    for (int j = 0; j < 6; ++j) inner += a[i][j] * Sq(x[j] - p[i][j]);
    sum -= alpha[i] * std::exp(-inner);
  }
  return sum;
}

double CrossInTray(const double* x, int) {
  const double r = std::sqrt(x[0] * x[0] + x[1] * x[1]);
  const double v =
      std::fabs(std::sin(x[0]) * std::sin(x[1]) * std::exp(std::fabs(100.0 - r / kPi)));
  return -0.0001 * std::pow(v + 1.0, 0.1);
}

double Eggholder(const double* x, int) {
  const double a = x[1] + 47.0;
  return -a * std::sin(std::sqrt(std::fabs(a + 0.5 * x[0]))) -
         x[0] * std::sin(std::sqrt(std::fabs(x[0] - a)));
}

double HolderTable(const double* x, int) {
  const double r = std::sqrt(x[0] * x[0] + x[1] * x[1]);
  return -std::fabs(std::sin(x[0]) * std::cos(x[1]) * std::exp(std::fabs(1.0 - r / kPi)));
}

// Langermann's function with the sign of Jamil & Yang, whose minimiser is published (the other
// sign, as in SFU, makes that point the maximum).
double Langermann(const double* x, int) {
  static const double c[] = {1, 2, 5, 2, 3};
  static const double a[5][2] = {{3, 5}, {5, 2}, {2, 1}, {1, 4}, {7, 9}};
  double sum = 0.0;
  for (int i = 0; i < 5; ++i) {
    const double d = Sq(x[0] - a[i][0]) + Sq(x[1] - a[i][1]);
    sum -= c[i] * std::exp(-d / kPi) * std::cos(kPi * d);
  }
  return sum;
}

double Schaffer2(const double* x, int) {
  const double a = x[0] * x[0], b = x[1] * x[1];
  return 0.5 + (Sq(std::sin(a - b)) - 0.5) / Sq(1.0 + 0.001 * (a + b));
}

double Schaffer4(const double* x, int) {
  const double a = x[0] * x[0], b = x[1] * x[1];
  return 0.5 + (Sq(std::cos(std::sin(std::fabs(a - b)))) - 0.5) / Sq(1.0 + 0.001 * (a + b));
}

double Shubert(const double* x, int) {
  double product = 1.0;
  for (int k = 0; k < 2; ++k) {
    double sum = 0.0;
    for (int i = 1; i <= 5; ++i) sum += i * std::cos((i + 1) * x[k] + i);
    product *= sum;
  }
  return product;
}

double Ackley(const double* x, int n) {
  double squares = 0.0, cosines = 0.0;
  for (int i = 0; i < n; ++i) {
    squares += x[i] * x[i];
    cosines += std::cos(2.0 * kPi * x[i]);
  }
  return -20.0 * std::exp(-0.2 * std::sqrt(squares / n)) - std::exp(cosines / n) + 20.0 +
         std::exp(1.0);
}

double Rastrigin(const double* x, int n) {
  double sum = 10.0 * n;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i] - 10.0 * std::cos(2.0 * kPi * x[i]);
  return sum;
}

double Griewank(const double* x, int n) {
  double sum = 0.0, product = 1.0;
  for (int i = 0; i < n; ++i) {
    sum += x[i] * x[i] / 4000.0;
    product *= std::cos(x[i] / std::sqrt(i + 1.0));
  }
  return sum - product + 1.0;
}

double DropWave(const double* x, int) {
  const double r2 = x[0] * x[0] + x[1] * x[1];
  return -(1.0 + std::cos(12.0 * std::sqrt(r2))) / (0.5 * r2 + 2.0);
}

double ThreeHumpCamel(const double* x, int) {
  const double a = x[0] * x[0];
  return 2.0 * a - 1.05 * a * a + a * a * a / 6.0 + x[0] * x[1] + x[1] * x[1];
}

double Bohachevsky1(const double* x, int) {
  return x[0] * x[0] + 2.0 * x[1] * x[1] - 0.3 * std::cos(3.0 * kPi * x[0]) -
         0.4 * std::cos(4.0 * kPi * x[1]) + 0.7;
}

// ---- The table

std::vector<double> Same(int n, double v) {
  return std::vector<double>(static_cast<std::size_t>(n), v);
}

// A symmetric box moved up by a fifth of its width, so that the minimiser at the old centre is
// no longer the centre (nor any point that a trisection of the box samples).
double Moved(double bound, double lower, double upper) { return bound + 0.2 * (upper - lower); }

const char* const kSfu = "SFU";
const char* const kJy = "JY";

std::vector<TestFunction> Build() {
  using K = Kind;
  const Group main = Group::kMain, centre = Group::kCentre;
  std::vector<TestFunction> t;
  auto cube = [&](const char* name, Objective f, int n, double lo, double hi, double fmin,
                  std::vector<double> xmin, K kind, Group group, const char* source,
                  const char* note = "") {
    t.push_back(
        {name, f, n, Same(n, lo), Same(n, hi), fmin, std::move(xmin), kind, group, source, note});
  };
  auto box = [&](const char* name, Objective f, std::vector<double> lo, std::vector<double> hi,
                 double fmin, std::vector<double> xmin, K kind, Group group, const char* source,
                 const char* note = "") {
    const int n = static_cast<int>(lo.size());
    t.push_back({name, f, n, std::move(lo), std::move(hi), fmin, std::move(xmin), kind, group,
                 source, note});
  };
  // A centre-group function on its published symmetric box, then (in the main group, when
  // `moved` is set) the same function on the box moved by a fifth.
  std::vector<TestFunction> centred;
  auto symmetric = [&](const char* name, const char* movedName, Objective f, int n, double half,
                       double fmin, K kind, const char* source) {
    centred.push_back(
        {name, f, n, Same(n, -half), Same(n, half), fmin, Same(n, 0.0), kind, centre, source, ""});
    if (movedName != nullptr) {
      char note[96];
      std::snprintf(note, sizeof note, "published box [%g, %g] moved up by a fifth of its width",
                    -half, half);
      cube(movedName, f, n, Moved(-half, -half, half), Moved(half, -half, half), fmin, Same(n, 0.0),
           kind, main, source, note);
    }
  };

  // Smooth.
  cube("booth", Booth, 2, -10, 10, 0.0, {1, 3}, K::kSmooth, main, kSfu);
  cube("zakharov-5", Zakharov, 5, -5, 10, 0.0, Same(5, 0.0), K::kSmooth, main, kSfu);
  cube("zakharov-10", Zakharov, 10, -5, 10, 0.0, Same(10, 0.0), K::kSmooth, main, kSfu);
  cube("trid-6", Trid, 6, -36, 36, -50.0, {6, 10, 12, 12, 10, 6}, K::kSmooth, main, kSfu);
  cube("trid-10", Trid, 10, -100, 100, -210.0, {10, 18, 24, 28, 30, 30, 28, 24, 18, 10}, K::kSmooth,
       main, kSfu);
  cube("brown-6", BrownJy, 6, -1, 4, 0.0, Same(6, 0.0), K::kSmooth, main, kJy,
       "Brown's function of Jamil & Yang, not the badly scaled MGH problem");
  symmetric("matyas", "matyas-moved", Matyas, 2, 10, 0.0, K::kSmooth, kSfu);
  symmetric("sphere-10", "sphere-10-moved", Sphere, 10, 5.12, 0.0, K::kSmooth, kSfu);
  symmetric("sum-squares-10", "sum-squares-10-moved", SumSquares, 10, 10, 0.0, K::kSmooth, kSfu);
  symmetric("rotated-hyper-ellipsoid-5", "rotated-hyper-ellipsoid-5-moved", RotatedHyperEllipsoid,
            5, 65.536, 0.0, K::kSmooth, kSfu);
  symmetric("sum-of-powers-5", "sum-of-powers-5-moved", SumOfDifferentPowers, 5, 1, 0.0, K::kSmooth,
            kSfu);
  symmetric("exponential-5", "exponential-5-moved", Exponential, 5, 1, -1.0, K::kSmooth, kJy);

  // Ill-conditioned.
  cube("rosenbrock-2", Rosenbrock, 2, -5, 10, 0.0, Same(2, 1.0), K::kIllConditioned, main, kSfu);
  cube("rosenbrock-5", Rosenbrock, 5, -5, 10, 0.0, Same(5, 1.0), K::kIllConditioned, main, kSfu);
  cube("rosenbrock-10", Rosenbrock, 10, -5, 10, 0.0, Same(10, 1.0), K::kIllConditioned, main, kSfu);
  cube("beale", Beale, 2, -4.5, 4.5, 0.0, {3, 0.5}, K::kIllConditioned, main, "SFU, MGH 5");
  cube("colville", Colville, 4, -10, 10, 0.0, Same(4, 1.0), K::kIllConditioned, main,
       "SFU; = Wood, MGH 14");
  {
    std::vector<double> x;
    for (int i = 1; i <= 10; ++i)
      x.push_back(std::pow(2.0, -(std::pow(2.0, i) - 2.0) / std::pow(2.0, i)));
    cube("dixon-price-10", DixonPrice, 10, -10, 10, 0.0, x, K::kIllConditioned, main, kSfu);
  }
  cube("powell-4", PowellSingular, 4, -4, 5, 0.0, Same(4, 0.0), K::kIllConditioned, main,
       "SFU, MGH 13");
  cube("powell-8", PowellSingular, 8, -4, 5, 0.0, Same(8, 0.0), K::kIllConditioned, main,
       "SFU, MGH 22");
  cube("perm0-4", Perm0, 4, -4, 4, 0.0, {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4}, K::kIllConditioned, main,
       kSfu, "beta = 10");
  cube("leon", Leon, 2, -1.2, 1.2, 0.0, {1, 1}, K::kIllConditioned, main, kJy);
  cube("freudenstein-roth", FreudensteinRoth, 2, -10, 10, 0.0, {5, 4}, K::kIllConditioned, main,
       "MGH 2; box JY", "local minimum 48.98 at (11.41, -0.8968)");
  cube("helical-valley", HelicalValley, 3, -5, 10, 0.0, {1, 0, 0}, K::kIllConditioned, main,
       "MGH 7", "box of our choosing");
  cube("powell-badly-scaled", PowellBadlyScaled, 2, -10, 10, 0.0,
       {1.0981593296997149e-05, 9.1061467398665240}, K::kIllConditioned, main, "MGH 3",
       "box of our choosing");
  box("brown-badly-scaled", BrownBadlyScaled, {0, -0.5}, {1.5e6, 1}, 0.0, {1e6, 2e-6},
      K::kIllConditioned, main, "MGH 4", "box of our choosing");
  box("box-3d", Box3d, {0, 0, -2}, {15, 25, 4}, 0.0, {1, 10, 1}, K::kIllConditioned, main,
      "MGH 12, m = 10", "box of our choosing; also 0 at (10, 1, -1) and on x1 = x2, x3 = 0");
  cube("jennrich-sampson", JennrichSampson, 2, -1, 1, 124.36218235561473,
       {0.25782521321500883, 0.25782521321500883}, K::kIllConditioned, main, "MGH 6, m = 10",
       "box of our choosing; published 124.362");
  cube("kowalik-osborne", KowalikOsborne, 4, 0, 1, 3.0750560384924e-4,
       {0.1928069347233389, 0.19128232000703135, 0.12305650167041969, 0.13606232684354894},
       K::kIllConditioned, main, "MGH 15", "box of our choosing; published 3.07505e-4");
  box("bard", Bard, {-1, 0.1, 0.1}, {1, 5, 5}, 8.2148773065789e-3,
      {0.082410560300372152, 1.1330361126944699, 2.3436951580913581}, K::kIllConditioned, main,
      "MGH 8", "box of our choosing; published 8.21487e-3");
  cube("meyer-scaled", MeyerScaled, 3, 0, 10, 8.79458551696e-5,
       {2.481778292144956, 6.1813463473917141, 3.4522363462508796}, K::kIllConditioned, main,
       "MGH 10, rescaled", "box of our choosing; published 87.9458 for the unscaled problem");
  cube("biggs-exp6", BiggsExp6, 6, 0, 12, 0.0, {1, 10, 1, 5, 4, 3}, K::kIllConditioned, main,
       "MGH 18, m = 13", "box of our choosing; also 0 at (4, 10, 3, 5, 1, 1)");
  box("osborne-1", Osborne1, {0, 0, -3, 0, 0}, {1, 3, 0, 0.1, 0.1}, 5.46489469748e-5,
      {0.37541005170678055, 1.9358468834312075, -1.4646871075779371, 0.012867534581301755,
       0.022122699796389499},
      K::kIllConditioned, main, "MGH 17", "box of our choosing; published 5.46489e-5");

  // Multimodal.
  box("mccormick", McCormick, {-1.5, -3}, {4, 4}, -1.9132229549810367,
      {0.5 - kPi / 3.0, -0.5 - kPi / 3.0}, K::kMultimodal, main, kSfu,
      "a second local minimum 1.23 at (2.59, 1.59)");
  cube("styblinski-tang-5", StyblinskiTang, 5, -5, 5, -39.166165703771414 * 5,
       Same(5, -2.9035340277711770), K::kMultimodal, main, kSfu);
  box("six-hump-camel", SixHumpCamel, {-3, -2}, {3, 2}, -1.0316284534898774,
      {0.089842014497100497, -0.71265640279608533}, K::kMultimodal, main, kSfu);
  box("branin", Branin, {-5, 0}, {10, 15}, 5.0 / (4.0 * kPi), {kPi, 2.275}, K::kMultimodal, main,
      kSfu, "three global minimisers");
  cube("goldstein-price", GoldsteinPrice, 2, -2, 2, 3.0, {0, -1}, K::kMultimodal, main, kSfu);
  cube("himmelblau", Himmelblau, 2, -5, 5, 0.0, {3, 2}, K::kMultimodal, main, kJy,
       "four global minimisers");
  cube("easom", Easom, 2, -100, 100, -1.0, {kPi, kPi}, K::kMultimodal, main, kSfu);
  box("bukin-6", Bukin6, {-15, -3}, {-5, 3}, 0.0, {-10, 1}, K::kMultimodal, main, kSfu);
  cube("levy-5", Levy, 5, -10, 10, 0.0, Same(5, 1.0), K::kMultimodal, main, kSfu);
  cube("levy-10", Levy, 10, -10, 10, 0.0, Same(10, 1.0), K::kMultimodal, main, kSfu);
  cube("michalewicz-2", Michalewicz, 2, 0, kPi, -1.8013034100985537,
       {2.2029055182789019, kPi / 2.0}, K::kMultimodal, main, kSfu, "m = 10; published -1.8013");
  cube("michalewicz-5", Michalewicz, 5, 0, kPi, -4.6876581790881,
       {2.2029055187579827, 1.5707963281175539, 1.2849915723536394, 1.9230584699845821,
        1.7204697721117157},
       K::kMultimodal, main, kSfu, "m = 10; published -4.687658");
  cube("michalewicz-10", Michalewicz, 10, 0, kPi, -9.6601517156413,
       {2.2029055188762658, 1.5707963278499462, 1.2849915720119758, 1.9230584693843873,
        1.7204697726320599, 1.5707963262948184, 1.4544139713128061, 1.7560865211147278,
        1.6557174169420399, 1.5707963267494105},
       K::kMultimodal, main, kSfu, "m = 10; published -9.66015");
  cube("schwefel-2", Schwefel, 2, -500, 500, 0.0, Same(2, 420.96874635998199), K::kMultimodal, main,
       kSfu, "constant 418.9829 written out in full");
  cube("schwefel-5", Schwefel, 5, -500, 500, 0.0, Same(5, 420.96874635998199), K::kMultimodal, main,
       kSfu, "constant 418.9829 written out in full");
  cube("shekel-5", Shekel<5>, 4, 0, 10, -10.153199679058231,
       {4.000037149635153, 4.0001332767023792, 4.0000371530948993, 4.0001332766417459},
       K::kMultimodal, main, "DS; box SFU", "published -10.1532");
  cube("shekel-7", Shekel<7>, 4, 0, 10, -10.402940566818664,
       {4.000572916201989, 4.0006893664595777, 3.9994897086762853, 3.9996061588800482},
       K::kMultimodal, main, "DS; box SFU", "published -10.4029");
  cube("shekel-10", Shekel<10>, 4, 0, 10, -10.536409816692046,
       {4.0007465307957544, 4.0005929341034667, 3.999663395520912, 3.9995098003047751},
       K::kMultimodal, main, "DS; box SFU", "published -10.5364");
  cube("hartmann-3", Hartmann3, 3, 0, 1, -3.8627797873326628,
       {0.11458885906399333, 0.55564889398922768, 0.85254698475792789}, K::kMultimodal, main, kSfu,
       "published -3.86278");
  cube("hartmann-6", Hartmann6, 6, 0, 1, -3.3223680114155153,
       {0.20168950686028297, 0.15001069233734551, 0.47687397527623926, 0.27533243084266851,
        0.31165161649244338, 0.65730053246100895},
       K::kMultimodal, main, kSfu, "published -3.32237");
  cube("cross-in-tray", CrossInTray, 2, -10, 10, -2.0626118708227397,
       {1.3494066238421496, 1.3494066095571611}, K::kMultimodal, main, kSfu,
       "four global minimisers; published -2.06261");
  cube("eggholder", Eggholder, 2, -512, 512, -959.64066272085097, {512, 404.23180507590945},
       K::kMultimodal, main, kSfu, "minimiser on the boundary; published -959.6407");
  cube("holder-table", HolderTable, 2, -10, 10, -19.20850256788675,
       {8.055023474070822, 9.6645900069259163}, K::kMultimodal, main, kSfu,
       "four global minimisers; published -19.2085");
  cube("langermann", Langermann, 2, 0, 10, -5.16212615996398,
       {2.0029921211491946, 1.0060959318725393}, K::kMultimodal, main, kJy,
       "m = 5; published -5.1621259");
  cube("schaffer-4", Schaffer4, 2, -100, 100, 0.29257863203598033, {0, 1.2531318297770824},
       K::kMultimodal, main, kSfu, "published 0.292579");
  cube("shubert", Shubert, 2, -10, 10, -186.7309088310239,
       {-7.0835064065696001, 4.8580568779556845}, K::kMultimodal, main, kSfu,
       "18 global minimisers; published -186.7309");
  cube("ackley-10-hedar", Ackley, 10, -15, 30, 0.0, Same(10, 0.0), K::kMultimodal, main,
       "SFU; box Hedar", "the asymmetric box of Hedar's collection");
  symmetric("ackley-10", nullptr, Ackley, 10, 32.768, 0.0, K::kMultimodal, kSfu);
  symmetric("rastrigin-10", "rastrigin-10-moved", Rastrigin, 10, 5.12, 0.0, K::kMultimodal, kSfu);
  symmetric("griewank-10", "griewank-10-moved", Griewank, 10, 600, 0.0, K::kMultimodal, kSfu);
  symmetric("drop-wave", "drop-wave-moved", DropWave, 2, 5.12, -1.0, K::kMultimodal, kSfu);
  symmetric("schaffer-2", "schaffer-2-moved", Schaffer2, 2, 100, 0.0, K::kMultimodal, kSfu);
  symmetric("three-hump-camel", "three-hump-camel-moved", ThreeHumpCamel, 2, 5, 0.0, K::kMultimodal,
            kSfu);
  symmetric("bohachevsky-1", "bohachevsky-1-moved", Bohachevsky1, 2, 100, 0.0, K::kMultimodal, kJy);

  for (TestFunction& f : centred) t.push_back(std::move(f));
  return t;
}

}  // namespace

const std::vector<TestFunction>& Functions() {
  static const std::vector<TestFunction> table = Build();
  return table;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kSmooth:
      return "smooth";
    case Kind::kIllConditioned:
      return "ill-conditioned";
    case Kind::kMultimodal:
      return "multimodal";
  }
  return "?";
}

std::vector<std::string> SelfCheck() {
  // The stated minimum must match the minimiser this closely; the success test is 1e-5.
  constexpr double kMinimumTolerance = 1e-6;
  // A point this far below the stated minimum shows that the minimum is wrong.
  constexpr double kBelowTolerance = 1e-6;
  constexpr int kRandomPoints = 20000;
  constexpr double kSuccess = 1e-5;

  std::vector<std::string> faults;
  char line[512];
  std::vector<std::string> names;
  for (const TestFunction& f : Functions()) {
    auto fault = [&](const char* what, double value) {
      std::snprintf(line, sizeof line, "%s: %s (%.17g; minimum %.17g)", f.name.c_str(), what, value,
                    f.fmin);
      faults.emplace_back(line);
    };
    if (std::find(names.begin(), names.end(), f.name) != names.end()) fault("name twice", 0.0);
    names.push_back(f.name);
    const std::size_t n = static_cast<std::size_t>(f.dim);
    if (f.dim < 2 || f.dim > 10 || f.lower.size() != n || f.upper.size() != n ||
        f.xmin.size() != n) {
      fault("dimension, box or minimiser of the wrong size", f.dim);
      continue;
    }
    bool inside = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (!(f.lower[i] < f.upper[i])) fault("empty box", f.lower[i]);
      inside = inside && f.lower[i] <= f.xmin[i] && f.xmin[i] <= f.upper[i];
    }
    if (!inside) fault("minimiser outside the box", 0.0);
    const double atMin = f.f(f.xmin.data(), f.dim);
    if (!(std::fabs(atMin - f.fmin) <= kMinimumTolerance)) {
      fault("value at the minimiser differs from the minimum", atMin);
    }
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = 0.5 * (f.lower[i] + f.upper[i]);
    const double atCentre = f.f(x.data(), f.dim);
    const bool centreSolves = atCentre - f.fmin <= kSuccess;
    if (!std::isfinite(atCentre)) fault("value at the centre not finite", atCentre);
    if (centreSolves != (f.group == Group::kCentre)) {
      fault(centreSolves ? "the centre solves it: belongs to the centre group"
                         : "the centre does not solve it: belongs to the main group",
            atCentre);
    }
    std::mt19937_64 random(20240611);
    for (int k = 0; k < kRandomPoints; ++k) {
      for (std::size_t i = 0; i < n; ++i) {
        x[i] = std::uniform_real_distribution<double>(f.lower[i], f.upper[i])(random);
      }
      const double v = f.f(x.data(), f.dim);
      if (!std::isfinite(v)) {
        fault("value at a random point not finite", v);
        break;
      }
      if (v < f.fmin - kBelowTolerance) {
        fault("value at a random point below the minimum", v);
        break;
      }
    }
  }
  return faults;
}

}  // namespace tov_quality
