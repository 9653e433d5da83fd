// One argument of the objective: its admissible range and the search window inside it.
#ifndef TOVSEARCH_MODEL_ARG_H_
#define TOVSEARCH_MODEL_ARG_H_

#include "tovsearch/export.h"

class TOVSEARCH_EXPORT CTovArg {
 public:
  CTovArg();
  // Range [min, max] with the window covering all of it; reversed bounds collapse to min.
  CTovArg(double min, double max);
  // As above, with the window's centre put at `value`, held to the range.
  CTovArg(double min, double max, double value);
  CTovArg(const CTovArg& other);
  CTovArg& operator=(const CTovArg& other);
  virtual ~CTovArg();

  // Sets range, window and centre anew; `m_minWidth` is kept.
  void ResetArg(double min, double max);
  // A value drawn uniformly (32768 steps, both ends included) from the window.
  double GetRandArg();
  // Moves the window to centre `centre`, held so that the window stays inside the range.
  void ResetCurValue(double centre);
  // Scales the window by `factor` (growth capped at the range), re-centres it on `centre`;
  // 0 when the window shrank below a positive resolution, else 1.
  int ResetWidth(double factor, double centre);

  double m_min;       // lower bound of the range
  double m_max;       // upper bound of the range
  double m_cur;       // centre of the window
  double m_width;     // width of the window: [m_cur - m_width/2, m_cur + m_width/2]
  double m_minWidth;  // resolution; 0 or less means none
};

#endif  // TOVSEARCH_MODEL_ARG_H_
