#include "math/parse/expression_parser.hpp"

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/nesting_limit.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/parse/lexical.hpp"
#include "math/parse/max_arity.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace math {

namespace {

using parse_detail::Symbol_table;
using Pos = const char*;

// A parsed subtree and its height (a leaf is 1), which the nesting bound is checked against.
struct Parsed {
  Expression tree;
  int height = 0;
};

// The infix operators of the seven chain levels, loosest first. A repeated operator is any
// number of its character in a row, blanks allowed between them ('==' reads as '=').
struct Infix {
  std::string_view text;
  bool repeated;
  op::OP_ID id;
};
struct Chain_level {
  std::array<Infix, 4> operators;
  int count;
};
constexpr int num_chain_levels = 7;
constexpr Chain_level chain_levels[num_chain_levels] = {
    {{{{":=", false, op::EQUATION_EQUAL}}}, 1},
    {{{{"|", true, op::OR}}}, 1},
    {{{{"&", true, op::AND}}}, 1},
    {{{{"=", true, op::EQUATION_EQUAL}}}, 1},
    {{{{"<=", false, op::LESS_OR_EQUAL},
       {">=", false, op::GREATER_OR_EQUAL},
       {"<", false, op::LESS},
       {">", false, op::GREATER}}},
     4},
    {{{{"+", false, op::ADD}, {"-", false, op::SUBTRACT}}}, 2},
    {{{{"*", false, op::MULTIPLY}, {"/", false, op::DIVIDE}}}, 2},
};

// The history keywords with their variable form and expression form.
struct History_form {
  std::string_view keyword;
  op::OP_ID variable_id;
  op::OP_ID expression_id;
};
constexpr History_form history_forms[] = {
    {"delay", op::DELAYED_VARIABLE, op::DELAY}, {"sma", op::SMA_VARIABLE, op::SMA},
    {"wma", op::WMA_VARIABLE, op::WMA},         {"mma", op::MMA_VARIABLE, op::MMA},
    {"smm", op::SMM_VARIABLE, op::SMM},
};

// Ids without a call name: the custom operators and the nested-function call (17 to 21) and
// the history operators, which have forms of their own.
bool has_call_name(std::int32_t id) {
  return !(id >= op::CUSTOM0 && id <= op::FUNCTION) && !op::is_history(id);
}

Parsed leaf(const Op& record) { return {Expression(record), 1}; }

// The words read as constants; the symbol table maps each to its position here.
struct Constant_word {
  const char* word;
  double value;
};
constexpr double pi = 3.141592653589793;
constexpr Constant_word constant_words[] = {
    {"pi", pi},     {"PI", pi},     {"Pi", pi},
    {"nan", std::numeric_limits<double>::quiet_NaN()},
    {"inf", std::numeric_limits<double>::infinity()},
    {"true", 1.0},  {"True", 1.0},  {"TRUE", 1.0},
    {"false", 0.0}, {"False", 0.0}, {"FALSE", 0.0},
};

}  // namespace

ExpressionParser::ExpressionParser(const Context& context) {
  for (std::size_t slot = 0; slot < std::size(constant_words); ++slot)
    constant_words_.add(constant_words[slot].word, static_cast<std::int32_t>(slot));

  const auto& names = context.variable_names;
  const auto& raw = context.allowed_raw_vars;
  const std::int64_t inputs =
      std::min<std::int64_t>(context.num_inputs, static_cast<std::int64_t>(names.size()));
  for (std::int64_t i = 0; i < inputs; ++i) {
    const auto at = static_cast<std::size_t>(i);
    input_names_.add(names[at], static_cast<std::int32_t>(i));
    if (at < raw.size() && raw[at] >= 0) raw_variable_names_.add(names[at], raw[at]);
  }

  for (std::int32_t id = 0; id < op::num_ops; ++id) {
    if (!has_call_name(id)) continue;
    const std::int64_t low = op::arity(id), high = op::max_arity(id);
    for (std::int64_t k = low; k <= std::min<std::int64_t>(high, 3); ++k)
      calls_[static_cast<std::size_t>(k)].add(op::identifier(id), id);
    if (high > 3) calls_any_.add(op::identifier(id), id);
  }
}

// The furthest point at which a reading failed, with what it wanted there: the place to
// report when a text is refused, since the backtracking leaves the parse itself short of it.
struct Furthest_failure {
  Pos at = nullptr;
  bool wanted_close = false;
  bool wanted_operand = false;
  // A call whose arguments read but whose count no form of its name accepts, and where its
  // name starts.
  std::string_view miscounted_call;
  Pos miscounted_at = nullptr;

  void note(Pos q) {
    if (at != nullptr && q <= at) return;
    *this = Furthest_failure{};
    at = q;
  }
};

// One parse of one text. Every rule takes the position by reference and leaves it unchanged
// when it fails; `depth` is the number of nesting levels above the node being read.
class ExpressionParser::Run {
 public:
  Run(const ExpressionParser& grammar, Pos last) : g_(grammar), last_(last) {}

  bool formula(Pos& p, int depth, Parsed& out) { return chain(0, p, depth, out); }

  const Furthest_failure& furthest() const { return failure_; }

 private:
  static constexpr int limit = max_nesting_depth;

  // ---- Lexical pieces; each skips blanks first ----

  Pos skip(Pos p) const { return parse_detail::skip_blanks(p, last_); }

  bool literal(Pos& p, char c) const {
    const Pos q = skip(p);
    if (q == last_ || *q != c) {
      if (c == ')') {
        failure_.note(q);
        if (failure_.at == q) failure_.wanted_close = true;
      }
      return false;
    }
    p = q + 1;
    return true;
  }

  bool keyword(Pos& p, std::string_view word) const {
    const Pos q = skip(p);
    if (static_cast<std::size_t>(last_ - q) < word.size() || std::string_view(q, word.size()) != word)
      return false;
    p = q + word.size();
    return true;
  }

  // Not followed, after blanks, by an alphanumeric byte. Consumes nothing.
  bool boundary(Pos p) const {
    const Pos q = skip(p);
    return q == last_ || !parse_detail::is_alphanumeric(static_cast<unsigned char>(*q));
  }

  bool integer(Pos& p, std::int32_t& value) const {
    Pos q = skip(p);
    if (!parse_detail::scan_int32(q, last_, value)) return false;
    p = q;
    return true;
  }

  bool lookup(Pos& p, const Symbol_table& table, std::int32_t& value) const {
    const Pos q = skip(p);
    const auto [length, found] = table.longest_match(q, last_);
    if (length == 0) return false;
    value = found;
    p = q + length;
    return true;
  }

  // ---- Operator levels ----

  // Moves past the operator at p.
  bool infix_operator(const Infix& o, Pos& p) const {
    Pos q = p;
    if (!keyword(q, o.text)) return false;
    if (o.repeated)
      for (Pos r = q; literal(r, o.text[0]); q = r) {
      }
    p = q;
    return true;
  }

  // The chain level of the operator at p, or -1. The operators of different levels start
  // with different bytes, so at most one level matches.
  int operator_level(Pos p) const {
    for (int level = 0; level < num_chain_levels; ++level) {
      const Chain_level& l = chain_levels[level];
      for (int i = 0; i < l.count; ++i) {
        Pos q = p;
        if (infix_operator(l.operators[static_cast<std::size_t>(i)], q)) return level;
      }
    }
    return -1;
  }

  // The chain levels from `min_level` to the tightest: a prefix operand, then (operator,
  // operand) links, each left-associative within its level, an operand of a level-k link
  // being the chain of the levels above k. This reads what one rule per level would (each
  // rule an operand of the next tighter rule, then its own links) with one frame per
  // operand instead of one per level, which keeps deep nesting light on the stack.
  bool chain(int min_level, Pos& p, int depth, Parsed& out) {
    Pos q = p;
    if (!prefix(q, depth, out)) return false;
    int last_link = num_chain_levels;  // none yet
    // Each link puts the result so far one level deeper.
    while (depth + out.height < limit) {
      const int level = operator_level(q);
      // A looser operator is an enclosing chain's. One tighter than the last link is one the
      // operand's own chain could not link; no looser level reads it, so everything stops.
      if (level < min_level || level > last_link) break;
      // The level's operators in order: when "<=" finds no operand, '<' is tried.
      const Chain_level& l = chain_levels[level];
      bool linked = false;
      for (int i = 0; i < l.count && !linked; ++i) {
        const Infix& o = l.operators[static_cast<std::size_t>(i)];
        Pos r = q;
        Parsed right;
        if (!infix_operator(o, r) || !chain(level + 1, r, depth + 1, right)) continue;
        out.tree = Expression::make_binary(Op(o.id), std::move(out.tree), std::move(right.tree));
        out.height = 1 + std::max(out.height, right.height);
        q = r;
        linked = true;
      }
      if (!linked) break;
      last_link = level;
    }
    p = q;
    return true;
  }

  Parsed unary(op::OP_ID id, Parsed&& operand) {
    std::vector<Expression> args;
    args.push_back(std::move(operand.tree));
    return {Expression(Op(id), std::move(args)), operand.height + 1};
  }

  // An optional '+'; a '-' where no real literal starts (a sign directly before a number
  // belongs to the number); '!' or '~'. The operand is never another prefix form.
  bool prefix(Pos& p, int depth, Parsed& out) {
    const Pos q = skip(p);
    {
      const bool plus = q != last_ && *q == '+';
      Pos r = plus ? q + 1 : q;
      if (postfix(r, depth + (plus ? 1 : 0), out)) {
        p = r;
        return true;
      }
    }
    if (q == last_) return false;
    if (*q == '-') {
      Pos literal_end = q;
      double unused = 0.0;
      Pos r = q + 1;
      Parsed operand;
      if (!parse_detail::scan_real(literal_end, last_, unused) && postfix(r, depth + 1, operand)) {
        out = unary(op::NEGATE, std::move(operand));
        p = r;
        return true;
      }
      return false;
    }
    if (*q == '!' || *q == '~') {
      Pos r = q + 1;
      Parsed operand;
      if (postfix(r, depth + 1, operand)) {
        out = unary(op::NOT, std::move(operand));
        p = r;
        return true;
      }
    }
    return false;
  }

  // A primary, then any number of '!' (factorial) and '^' primary (power), left to right.
  bool postfix(Pos& p, int depth, Parsed& out) {
    Pos q = p;
    if (!primary(q, depth, out)) return false;
    while (depth + out.height < limit) {
      const Pos r = skip(q);
      if (r == last_) break;
      if (*r == '!') {
        out = unary(op::FACTORIAL, std::move(out));
        q = r + 1;
        continue;
      }
      if (*r != '^') break;
      Pos s = r + 1;
      Parsed exponent;
      if (!primary(s, depth + 1, exponent)) break;
      out.tree = Expression::make_binary(Op(op::POW), std::move(out.tree), std::move(exponent.tree));
      out.height = 1 + std::max(out.height, exponent.height);
      q = s;
    }
    p = q;
    return true;
  }

  bool primary(Pos& p, int depth, Parsed& out) {
    if (depth >= limit) return false;
    if (call_form(p, depth, out)) return true;
    std::int32_t index = 0;
    if (variable(p, g_.input_names_, index)) {
      Op record(op::INPUT_VARIABLE);
      record.x_index = index;
      out = leaf(record);
      return true;
    }
    Pos q = p;
    if (literal(q, '(') && formula(q, depth + 1, out) && literal(q, ')')) {
      p = q;
      return true;
    }
    if (number(p, out)) return true;
    const Pos at = skip(p);
    failure_.note(at);
    if (failure_.at == at) failure_.wanted_operand = true;
    return false;
  }

  // ---- Calls ----

  // '(' zero or more formulas separated by ',' ')'; the arguments sit at `depth`.
  struct Argument_list {
    Pos at = nullptr;  // where the list was read
    bool ok = false;
    Pos end = nullptr;
    std::vector<Expression> args;
    int height = 0;  // the highest argument
  };

  bool argument_list(Pos& p, int depth, Argument_list& list) {
    Pos q = p;
    if (!literal(q, '(')) return false;
    Parsed arg;
    if (formula(q, depth, arg)) {
      list.height = arg.height;
      list.args.push_back(std::move(arg.tree));
      for (;;) {
        Pos r = q;
        if (!literal(r, ',') || !formula(r, depth, arg)) break;
        list.height = std::max(list.height, arg.height);
        list.args.push_back(std::move(arg.tree));
        q = r;
      }
    }
    if (!literal(q, ')')) return false;
    p = q;
    return true;
  }

  // The argument lists the named call forms read after their names. The forms differ only in
  // the table that names the operator and the argument count they accept, so a list is read
  // once per position and each form checks the count: trying the forms one after the other
  // would read a nested call once per form at every level, which grows exponentially with
  // the nesting.
  class Argument_lists {
   public:
    Argument_list& at(Run& run, Pos p, int depth) {
      for (Argument_list& list : lists_)
        if (list.at == p) return list;
      // Five named forms read at most five positions; reserved so references stay valid.
      // On the heap rather than the stack: nested calls keep one of these per level.
      if (lists_.empty()) lists_.reserve(5);
      Argument_list& list = lists_.emplace_back();
      list.at = p;
      Pos q = p;
      list.ok = run.argument_list(q, depth, list);
      list.end = q;
      return list;
    }

   private:
    std::vector<Argument_list> lists_;
  };

  bool named_call(Pos& p, int depth, const Symbol_table& table, int count, Argument_lists& lists,
                  Parsed& out) {
    Pos q = p;
    std::int32_t id = 0;
    if (!lookup(q, table, id)) return false;
    Argument_list& list = lists.at(*this, q, depth + 1);
    if (!list.ok) return false;
    if (count >= 0 && list.args.size() != static_cast<std::size_t>(count)) {
      // Recorded at the list's end, past anything read inside it; a form that accepts the
      // count reads beyond it, so the record only speaks when none does.
      failure_.note(list.end);
      if (failure_.at == list.end && failure_.miscounted_call.empty()) {
        failure_.miscounted_at = skip(p);
        failure_.miscounted_call = std::string_view(failure_.miscounted_at, static_cast<std::size_t>(q - skip(p)));
      }
      return false;
    }
    out = {Expression(Op(static_cast<op::OP_ID>(id)), std::move(list.args)), 1 + list.height};
    p = list.end;
    return true;
  }

  // Kept out of primary() so that its frame is on the stack only while a call is read.
  [[gnu::noinline]] bool call_form(Pos& p, int depth, Parsed& out) {
    Argument_lists lists;
    return named_call(p, depth, g_.calls_[1], 1, lists, out) ||
           named_call(p, depth, g_.calls_[2], 2, lists, out) || nested_call(p, depth, out) ||
           history_form(p, depth, out) || named_call(p, depth, g_.calls_any_, -1, lists, out) ||
           named_call(p, depth, g_.calls_[0], 0, lists, out) ||
           named_call(p, depth, g_.calls_[3], 3, lists, out);
  }

  bool function_call(Pos& p, int depth, std::int32_t function, Parsed& out) {
    Argument_list list;
    Pos q = p;
    if (!argument_list(q, depth + 1, list)) return false;
    Op record(op::FUNCTION);
    record.misc_index = function;
    out = {Expression(record, std::move(list.args)), 1 + list.height};
    p = q;
    return true;
  }

  // 'f' arguments (function 0), 'f' integer arguments, 'g' arguments (function 1).
  bool nested_call(Pos& p, int depth, Parsed& out) {
    Pos q = p;
    if (literal(q, 'f')) {
      Pos r = q;
      if (function_call(r, depth, 0, out)) {
        p = r;
        return true;
      }
      std::int32_t function = 0;
      if (integer(r, function) && function_call(r, depth, function, out)) {
        p = r;
        return true;
      }
    }
    q = p;
    if (literal(q, 'g') && function_call(q, depth, 1, out)) {
      p = q;
      return true;
    }
    return false;
  }

  // keyword '(' first argument ',' integer ')': the variable forms first, over a raw
  // variable, then the expression forms, over a formula.
  bool history_form(Pos& p, int depth, Parsed& out) {
    for (const History_form& form : history_forms) {
      Pos q = p;
      std::int32_t raw = 0, length = 0;
      if (keyword(q, form.keyword) && literal(q, '(') && variable(q, g_.raw_variable_names_, raw) &&
          literal(q, ',') && integer(q, length) && literal(q, ')')) {
        Op record(form.variable_id);
        record.integer = length;
        record.misc_index = raw;
        out = leaf(record);
        p = q;
        return true;
      }
    }
    for (const History_form& form : history_forms) {
      Pos q = p;
      Parsed arg;
      std::int32_t length = 0;
      if (keyword(q, form.keyword) && literal(q, '(') && formula(q, depth + 1, arg) &&
          literal(q, ',') && integer(q, length) && literal(q, ')')) {
        out = unary(form.expression_id, std::move(arg));
        out.tree.op.integer = length;
        p = q;
        return true;
      }
    }
    return false;
  }

  // ---- Leaves ----

  // A name of `names`, or '_' and an integer; then a boundary. The longest name that matches
  // is the only one tried.
  bool variable(Pos& p, const Symbol_table& names, std::int32_t& index) const {
    Pos q = p;
    if (!lookup(q, names, index)) {
      if (!literal(q, '_') || !integer(q, index)) return false;
    }
    if (!boundary(q)) return false;
    p = q;
    return true;
  }

  // A constant word, an int32 literal not followed by '.', 'e' or 'E', or a real literal.
  bool number(Pos& p, Parsed& out) const {
    const Pos q = skip(p);
    {
      Pos r = q;
      std::int32_t slot = 0;
      if (lookup(r, g_.constant_words_, slot) && boundary(r)) {
        Op record(op::CONSTANT);
        record.real = constant_words[slot].value;
        out = leaf(record);
        p = r;
        return true;
      }
    }
    {
      Pos r = q;
      std::int32_t value = 0;
      if (parse_detail::scan_int32(r, last_, value)) {
        const Pos after = skip(r);
        if (after == last_ || (*after != '.' && *after != 'e' && *after != 'E')) {
          Op record(op::INTEGER_CONSTANT);
          record.integer = value;
          out = leaf(record);
          p = r;
          return true;
        }
      }
    }
    Pos r = q;
    Op record(op::CONSTANT);
    if (!parse_detail::scan_real(r, last_, record.real)) return false;
    out = leaf(record);
    p = r;
    return true;
  }

  const ExpressionParser& g_;
  const Pos last_;
  mutable Furthest_failure failure_;
};

bool ExpressionParser::parse(const char*& first, const char* last, Expression& out) const {
  Run run(*this, last);
  Pos p = first;
  Parsed result;
  if (!run.formula(p, 0, result)) return false;
  first = p;
  out = std::move(result.tree);
  return true;
}

void ExpressionParser::diagnose(const char* first, const char* last, std::int64_t& position,
                                std::string& reason) const {
  Run run(*this, last);
  Pos p = first;
  Parsed result;
  const bool read = run.formula(p, 0, result);
  const Pos stop = parse_detail::skip_blanks(read ? p : first, last);
  reason.clear();
  if (read && stop == last) {
    position = -1;
    return;
  }
  const Furthest_failure& f = run.furthest();
  const bool further = f.at != nullptr && f.at >= stop;
  Pos at = further ? parse_detail::skip_blanks(f.at, last) : stop;
  position = at - first;
  if (further && !f.miscounted_call.empty()) {
    position = f.miscounted_at - first;
    reason = "wrong number of arguments to " + std::string(f.miscounted_call);
    return;
  }
  // A word the grammar does not know, where an operand was wanted or text was left over.
  Pos word_end = at;
  if (at != last && !(*at >= '0' && *at <= '9'))
    while (word_end != last && parse_detail::is_alphanumeric(static_cast<unsigned char>(*word_end))) ++word_end;
  if (word_end != at) {
    const std::string word(at, word_end);
    const Pos after = parse_detail::skip_blanks(word_end, last);
    const auto known = [&](const Symbol_table& table) { return table.longest_match(at, word_end).first == word.size(); };
    bool is_call = known(calls_any_);
    for (const Symbol_table& table : calls_) is_call = is_call || known(table);
    if (after != last && *after == '(') {
      if (!is_call && word != "f" && word != "g") {
        reason = "unknown function " + word;
        return;
      }
    } else if (!known(input_names_) && !known(constant_words_)) {
      reason = "unknown variable " + word;
      return;
    } else if (further && f.at == at) {
      // A known name that failed where it stands failed on what follows it (a name must end
      // at a boundary): that is the place to show.
      at = after;
      position = at - first;
    }
  }
  if (further && f.wanted_close && (at == last || *at != ')')) {
    reason = "missing ')'";
  } else if (at == last) {
    reason = further && f.wanted_operand ? "missing operand" : "unexpected end";
  } else {
    reason = std::string("unexpected '") + *at + "'";
  }
}

}  // namespace math
