// Minimises the objective along base + t * direction, for the steps t that keep every
// coordinate inside its argument's full range, with Brent's bounded method.
#ifndef TOVSEARCH_LINESEARCH_MIN_ON_LINE_H_
#define TOVSEARCH_LINESEARCH_MIN_ON_LINE_H_

#include <vector>

#include "tovsearch/export.h"
#include "tovsearch/linesearch/gradient.h"
#include "tovsearch/model/arg.h"

class TOVSEARCH_EXPORT CTovMinOnLine {
 public:
  CTovMinOnLine();
  // A copy owns its own work array; the callback and gradient are shared until the next Init.
  CTovMinOnLine(const CTovMinOnLine& other);
  CTovMinOnLine& operator=(const CTovMinOnLine& other);
  virtual ~CTovMinOnLine();

  // Binds the line to `gradient` (direction and base point) inside the ranges of `args`;
  // 1 when the step interval is bounded at both ends and Find may run.
  int Init(const std::vector<CTovArg*>* args, CTovGradient* gradient, FunPtr fun);
  // The same with an objective that takes the host's data: fun(x, n, context).
  int Init(const std::vector<CTovArg*>* args, CTovGradient* gradient, FunCtxPtr fun, void* context);
  // One line search: the objective's value at the step found; m_args holds that point.
  double Find();

  double m_tol;              // absolute tolerance on the step: 1e-5
  double* m_args;            // the point last evaluated, m_count coordinates, owned
  int m_calls;               // evaluations since the last successful Init
  FunPtr m_fun;              // the objective, not owned; null when m_funCtx is used
  FunCtxPtr m_funCtx;        // the objective with data, set by the second Init; else null
  void* m_context;           // passed to m_funCtx, not owned
  double m_lo;               // lower end of the step interval; -1.7e308 while unbounded
  double m_hi;               // upper end of the step interval; +1.7e308 while unbounded
  double m_minFun;           // the value the last Find returned
  int m_count;               // coordinates in m_args
  CTovGradient* m_gradient;  // direction and base point of the line, not owned

 protected:
  // What both Inits check and set up; the objective is assigned by the caller.
  int Bind(const std::vector<CTovArg*>* args, CTovGradient* gradient);
  // Intersects the per-argument step intervals into m_lo, m_hi; 1 when both are bounded.
  int CalcRangeArg(const std::vector<CTovArg*>* args, const CTovGradient* gradient);
  // The objective at base + t * direction (not counted here).
  double fun(double t);
  // Brent's minimisation of fun on [a, b] to tolerance `tol`; counts its evaluations.
  double FindMin(double a, double b, double tol);
};

#endif  // TOVSEARCH_LINESEARCH_MIN_ON_LINE_H_
