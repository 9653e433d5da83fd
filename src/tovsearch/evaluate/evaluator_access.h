// Lends one evaluator to searcher after searcher, so that a run of many phases keeps one pool
// of threads and one estimate of the objective's cost. Internal.
#ifndef TOVSEARCH_EVALUATE_EVALUATOR_ACCESS_H_
#define TOVSEARCH_EVALUATE_EVALUATOR_ACCESS_H_

#include "tovsearch/evaluate/evaluator.h"
#include "tovsearch/searcher/searcher.h"

namespace tov_detail {

class EvaluatorAccess {
 public:
  // From now on `searcher` evaluates its batches with `evaluator`, which must be made with
  // EvaluatorOwner::kLender and outlive the searcher's runs; an evaluator the searcher had made
  // itself ends here. Throws std::invalid_argument for an evaluator a searcher owns.
  static void Lend(CTovSearcher& searcher, Evaluator& evaluator);
};

}  // namespace tov_detail

#endif  // TOVSEARCH_EVALUATE_EVALUATOR_ACCESS_H_
