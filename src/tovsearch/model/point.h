// A point of the search space: owned coordinates (one per argument) and the objective's value.
#ifndef TOVSEARCH_MODEL_POINT_H_
#define TOVSEARCH_MODEL_POINT_H_

#include "tovsearch/export.h"

class TOVSEARCH_EXPORT CTovPoint {
 public:
  CTovPoint();
  // `count` coordinates, all 0.0; empty when count <= 0 or the array can't be had.
  explicit CTovPoint(int count);
  // A copy of `count` coordinates and `value`; empty with value 0.0 when count <= 0.
  CTovPoint(const double* args, int count, double value);
  CTovPoint(const CTovPoint& other);
  CTovPoint& operator=(const CTovPoint& other);
  CTovPoint& operator=(const CTovPoint* other);
  virtual ~CTovPoint();

  // Comparisons look at the values alone; a value that is not a number is neither less than,
  // nor equal to, any value.
  bool operator<(const CTovPoint& other) const;
  bool operator==(const CTovPoint& other) const;

  double* m_args;  // the coordinates, owned; null when the point is empty
  double m_value;  // the objective's value at the point
  int m_count;     // number of coordinates in m_args
};

#endif  // TOVSEARCH_MODEL_POINT_H_
