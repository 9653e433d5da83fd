/*
 * Evaluates a user-supplied formula at points through a pool of muparser instances, each used by
 * one call at a time. The constructor builds the first parser, makes it parse and evaluate once,
 * turns muparser's errors into std::invalid_argument, and then puts that parser in the free list.
 * A call takes a parser from the list, or builds one from the stored text and names when the list
 * is empty, and hands it back afterwards, so the pool grows only when calls overlap.
 */
#include "app/objective/expr_objective.h"

#include <muParser.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "app/cli/number_check.h"

namespace tov_app {

struct ExprObjective::Parser {
  mu::Parser parser;
  // The parser holds the address of each element, so this vector must not be resized once the
  // variables are defined.
  std::vector<double> values;  // the variables the parser reads
};

namespace {

// The name just before a '(' at `at` in `expr` that muparser knows neither as a function nor as
// anything else ("sinn(x)"): its start, or npos when there is none.
std::size_t UnknownFunctionAt(const std::string& expr, std::size_t at, const mu::Parser& parser) {
  // For "2*sinn (x)" with `at` 7, the blank is skipped, `end` becomes 6 and `start` walks back to
  // 2, the 's'.
  std::size_t end = std::min(at, expr.size());
  while (end > 0 && expr[end - 1] == ' ') --end;
  std::size_t start = end;
  while (start > 0 && (std::isalnum(static_cast<unsigned char>(expr[start - 1])) != 0 ||
                       expr[start - 1] == '_')) {
    --start;
  }
  // Nothing name-like stands before the '(', or it starts with a digit, as in "2(x)", and so is no
  // function name.
  if (start == end || std::isdigit(static_cast<unsigned char>(expr[start])) != 0) {
    return std::string::npos;
  }
  const std::string name = expr.substr(start, end - start);
  if (parser.GetFunDef().count(name) > 0 || parser.GetVar().count(name) > 0 ||
      parser.GetConst().count(name) > 0) {
    return std::string::npos;
  }
  return start;
}

}  // namespace

std::unique_ptr<ExprObjective::Parser> ExprObjective::MakeParser() const {
  auto p = std::make_unique<Parser>();
  // Sized before the loop takes the elements' addresses.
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
        throw std::invalid_argument("--expr: unknown name " + Quoted(name) + " at position " +
                                    std::to_string(at == std::string::npos ? 0 : at + 1) +
                                    " (the arguments are named by --arg, else x1 ... xN)");
      }
    }
    // Evaluates with every variable still 0; the value is dropped, and only an exception matters
    // here.
    p->parser.Eval();
  } catch (const mu::Parser::exception_type& e) {
    // `p` is null when MakeParser itself threw, and then there is no parser to ask about known
    // names.
    if (e.GetCode() == mu::ecUNEXPECTED_PARENS && p) {
      const std::size_t at =
          e.GetPos() < 0 ? std::string::npos : UnknownFunctionAt(m_expr, e.GetPos(), p->parser);
      if (at != std::string::npos) {
        const std::size_t length = m_expr.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", at);
        throw std::invalid_argument("--expr: unknown function " +
                                    Quoted(m_expr.substr(at, length - at)) + " at position " +
                                    std::to_string(at + 1));
      }
    }
    std::string message = e.GetMsg();
    std::replace(message.begin(), message.end(), '\n', ' ');
    throw std::invalid_argument("--expr: " + Excerpt(message) + " (at position " +
                                std::to_string(e.GetPos() + 1) + ")");
  }
  m_free.push_back(std::move(p));
}

ExprObjective::~ExprObjective() = default;

// `x` needs exactly one value per name: the copy does not check the length, and a reused parser
// still holds the previous point.
double ExprObjective::operator()(std::span<const double> x) {
  std::unique_ptr<Parser> p;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_free.empty()) {
      p = std::move(m_free.back());
      m_free.pop_back();
    }
  }
  // Built outside the lock, so other calls can take or return parsers meanwhile.
  if (!p) p = MakeParser();
  std::copy(x.begin(), x.end(), p->values.begin());
  double value;
  try {
    value = p->parser.Eval();
  } catch (const mu::Parser::exception_type&) {
    // The parser goes back to the pool after a failed evaluation too.
    value = std::numeric_limits<double>::quiet_NaN();
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_free.push_back(std::move(p));
  return value;
}

}  // namespace tov_app
