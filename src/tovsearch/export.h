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

// The objective with the host's own data: `context` is the searcher's m_context, passed on as
// it is. Called concurrently from several threads when the searcher's m_threads > 1.
typedef double (*FunCtxPtr)(const double* x, int n, void* context);

// Evaluates `count` points at once, in any way the host likes: points[i] holds the n coordinates
// of point i, and values[i] receives its value. The library fills `values` with NaN before the
// call, so a value the hook leaves unset loses against every number.
typedef void (*BatchFunPtr)(const double* const* points, int count, int n, double* values,
                            void* context);

#endif  // TOVSEARCH_EXPORT_H_
