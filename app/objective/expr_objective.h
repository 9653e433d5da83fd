// The objective a formula gives (--expr): parsed by muparser, one parser per evaluating thread,
// since a muparser object is not safe to share.
#ifndef TOVSEARCH_APP_OBJECTIVE_EXPR_OBJECTIVE_H_
#define TOVSEARCH_APP_OBJECTIVE_EXPR_OBJECTIVE_H_

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tov_app {

class ExprObjective {
 public:
  // Parses `expr` over the argument `names` before any evaluation: a syntax error or a name that
  // is not an argument throws std::invalid_argument with a one-line message giving the position.
  ExprObjective(std::string expr, std::vector<std::string> names);
  ~ExprObjective();
  ExprObjective(const ExprObjective&) = delete;
  ExprObjective& operator=(const ExprObjective&) = delete;

  // The formula at x (one value per name, in order); NaN where it cannot be evaluated. Safe to
  // call from several threads at once.
  double operator()(std::span<const double> x);

 private:
  struct Parser;
  std::unique_ptr<Parser> MakeParser() const;

  std::string m_expr;
  std::vector<std::string> m_names;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Parser>> m_free;  // parsers not in use
};

}  // namespace tov_app

#endif  // TOVSEARCH_APP_OBJECTIVE_EXPR_OBJECTIVE_H_
