#include "app/objective/expr_objective.h"

#include <muParser.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tov_app {

struct ExprObjective::Parser {
  mu::Parser parser;
  std::vector<double> values;  // the variables the parser reads
};

std::unique_ptr<ExprObjective::Parser> ExprObjective::MakeParser() const {
  auto p = std::make_unique<Parser>();
  p->values.assign(m_names.size(), 0.0);
  for (std::size_t i = 0; i < m_names.size(); ++i) p->parser.DefineVar(m_names[i], &p->values[i]);
  p->parser.SetExpr(m_expr);
  return p;
}

ExprObjective::ExprObjective(std::string expr, std::vector<std::string> names)
    : m_expr(std::move(expr)), m_names(std::move(names)) {
  std::unique_ptr<Parser> p;
  try {
    p = MakeParser();
    // SetExpr does not parse; listing the variables does, and names the unknown ones too.
    for (const auto& [name, address] : p->parser.GetUsedVar()) {
      (void)address;
      if (std::find(m_names.begin(), m_names.end(), name) == m_names.end()) {
        const std::size_t at = m_expr.find(name);
        throw std::invalid_argument("--expr: unknown name '" + name + "' at position " +
                                    std::to_string(at == std::string::npos ? 0 : at + 1) +
                                    " (the arguments are named by --arg, else x1 ... xN)");
      }
    }
    p->parser.Eval();
  } catch (const mu::Parser::exception_type& e) {
    std::string message = e.GetMsg();
    std::replace(message.begin(), message.end(), '\n', ' ');
    throw std::invalid_argument("--expr: " + message + " (at position " +
                                std::to_string(e.GetPos() + 1) + ")");
  }
  m_free.push_back(std::move(p));
}

ExprObjective::~ExprObjective() = default;

double ExprObjective::operator()(std::span<const double> x) {
  std::unique_ptr<Parser> p;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_free.empty()) {
      p = std::move(m_free.back());
      m_free.pop_back();
    }
  }
  if (!p) p = MakeParser();
  std::copy(x.begin(), x.end(), p->values.begin());
  double value;
  try {
    value = p->parser.Eval();
  } catch (const mu::Parser::exception_type&) {
    value = std::numeric_limits<double>::quiet_NaN();
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_free.push_back(std::move(p));
  return value;
}

}  // namespace tov_app
