// The owned coordinate arrays of points, direction estimates and line minimisers: copied by
// value, never shared, and never claiming more elements than were allocated.
#ifndef TOVSEARCH_MODEL_OWNED_ARRAY_H_
#define TOVSEARCH_MODEL_OWNED_ARRAY_H_

#include <algorithm>
#include <new>

namespace tov_detail {

// Makes `array` (`count` doubles, owned) a copy of `sourceCount` doubles at `source`. The
// array is reused when the counts agree, so taking a new best point allocates nothing. Without
// memory the array ends empty (null, 0) and false is returned.
inline bool AssignOwnedArray(double*& array, int& count, const double* source, int sourceCount) {
  if (sourceCount <= 0 || source == nullptr) sourceCount = 0;
  if (count != sourceCount) {
    delete[] array;
    array = nullptr;
    count = 0;
    if (sourceCount > 0) {
      array = new (std::nothrow) double[static_cast<unsigned>(sourceCount)];
      if (array == nullptr) return false;
      count = sourceCount;
    }
  }
  if (count > 0) std::copy(source, source + count, array);
  return true;
}

}  // namespace tov_detail

#endif  // TOVSEARCH_MODEL_OWNED_ARRAY_H_
