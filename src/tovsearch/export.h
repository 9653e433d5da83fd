// Symbol visibility for the library's public interface.
//
// The library is built with hidden visibility; everything a host may use carries
// TOVSEARCH_EXPORT, so the shared object exports exactly the public classes and functions.
#ifndef TOVSEARCH_EXPORT_H_
#define TOVSEARCH_EXPORT_H_

#if defined(_WIN32)
#define TOVSEARCH_EXPORT
#else
#define TOVSEARCH_EXPORT __attribute__((visibility("default")))
#endif

// The objective: the coordinates of one point (one per argument, in the order the arguments
// were added) and their number; returns the function value there.
typedef double (*FunPtr)(double* args, int count);

#endif  // TOVSEARCH_EXPORT_H_
