// A descent direction estimated from points a step has already evaluated: the negated,
// averaged finite-difference slope at a base point. Costs no evaluation of the objective.
#ifndef TOVSEARCH_LINESEARCH_GRADIENT_H_
#define TOVSEARCH_LINESEARCH_GRADIENT_H_

#include <vector>

#include "tovsearch/export.h"
#include "tovsearch/model/point.h"

class TOVSEARCH_EXPORT CTovGradient {
 public:
  CTovGradient();
  CTovGradient(const CTovGradient& other);
  CTovGradient& operator=(const CTovGradient& other);
  virtual ~CTovGradient();

  // Direction at `base` from `points` (each with at least base's coordinates); 1 when a
  // direction was computed, 0 when no point's value differs from base's or storage failed.
  int Calculate(const CTovPoint* base, const std::vector<CTovPoint*>* points);

  double* m_grad;     // the direction, m_count components, owned; null when none
  int m_count;        // components in m_grad
  CTovPoint m_point;  // copy of the last base point: the origin of the line searched
};

#endif  // TOVSEARCH_LINESEARCH_GRADIENT_H_
