#include "tovsearch/evaluate/evaluator_access.h"

#include <stdexcept>

namespace tov_detail {

void EvaluatorAccess::Lend(CTovSearcher& searcher, Evaluator& evaluator) {
  // A searcher deletes an evaluator that is not marked lent: lending it would free it twice.
  if (!evaluator.lent()) throw std::invalid_argument("Lend: the evaluator is not a lender's");
  if (searcher.m_evaluator == &evaluator) return;
  DeleteIfOwned(searcher.m_evaluator);
  searcher.m_evaluator = &evaluator;
}

}  // namespace tov_detail
