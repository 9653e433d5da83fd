// The library's random generator: a 32-bit linear congruential generator with one state per
// thread, so that searches on different threads draw independent sequences.
#ifndef TOVSEARCH_MODEL_RANDOM_H_
#define TOVSEARCH_MODEL_RANDOM_H_

#include "tovsearch/export.h"

// Seeds the calling thread's generator: the state becomes `seed`.
TOVSEARCH_EXPORT void TovSrand(unsigned int seed);

// Advances the calling thread's state (state * 214013 + 2531011, modulo 2^32) and returns
// bits 16 to 30 of the new state: an integer from 0 to 32767.
TOVSEARCH_EXPORT int TovRand();

#endif  // TOVSEARCH_MODEL_RANDOM_H_
