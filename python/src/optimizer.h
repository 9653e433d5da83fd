// tovsearch._core.Optimizer: the library's ask-and-tell Optimizer, its values moved across as
// numpy arrays and a dict shaped as minimize's.
#ifndef TOVSEARCH_PYTHON_OPTIMIZER_H_
#define TOVSEARCH_PYTHON_OPTIMIZER_H_

#include <pybind11/pybind11.h>

void BindOptimizer(pybind11::module_& m);

#endif  // TOVSEARCH_PYTHON_OPTIMIZER_H_
