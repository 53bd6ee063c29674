/*
 * Answers questions about the variables and functions in a tree, and swaps one variable for
 * another, each through a small walker driven by accept_visitor or accept_mutator. The finders
 * gather results in public members, which the functions at the end take out after the walk, so
 * each walker serves a single walk. A variable history form counts as a read of its variable, just
 * as a plain input does.
 */
#include "math/expr/walkers.hpp"

#include "math/expr/visitor.hpp"
#include "math/expr/walker_support.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace math {
namespace {

using detail::reads_variable;

class function_counter : public Expression_visitor {
 public:
  bool previsit(const Expression& node) override {
    if (node.op.id == op::FUNCTION) ++count;
    return true;
  }
  std::int32_t count = 0;
};

class var_finder : public Expression_visitor {
 public:
  explicit var_finder(const Context& context) : context_(context) {}
  bool previsit(const Expression& node) override {
    int variable;
    if (reads_variable(node, context_, variable)) ++counts[variable];
    return true;
  }
  std::map<int, int> counts;

 private:
  const Context& context_;
};

// Keeps the path from the root to the current node; an occurrence reports every ancestor up to
// the first one already reported, so each ancestor is inserted once while it stays on the path.
class function_finder : public Expression_visitor {
 public:
  function_finder(int variable, const Context& context) : variable_(variable), context_(context) {}

  bool previsit(const Expression& node) override {
    int variable;
    if (reads_variable(node, context_, variable) && variable == variable_) {
      // A history form is an operator that reads the variable itself, so its own id is reported
      // along with its ancestors.
      if (node.op.id != op::INPUT_VARIABLE) found.insert(node.op.id);
      // Above a reported entry all are reported already, so the climb can stop there. In sin(x *
      // x) the first x reports the product and the sine, and the second stops at the product.
      for (auto it = path_.rbegin(); it != path_.rend() && !it->reported; ++it) {
        it->reported = true;
        found.insert(it->id);
      }
    }
    // Pushed after the check, so that a node is not taken for its own ancestor. previsit returns
    // true for every node, so each push has its pop in postvisit.
    path_.push_back({node.op.id, false});
    return true;
  }
  void postvisit(const Expression&) override { path_.pop_back(); }

  std::set<int> found;

 private:
  struct Entry {
    std::int32_t id;
    bool reported;
  };
  int variable_;
  const Context& context_;
  std::vector<Entry> path_;
};

class var_replacer : public Expression_mutator {
 public:
  var_replacer(const Context& context, int from, int to) : context_(context), from_(from), to_(to) {}

  void postvisit(Expression& node) override {
    if (node.op.id == op::INPUT_VARIABLE) {
      if (from_ >= 0 && node.op.x_index == from_) node.op.x_index = without_extremes(to_);
      return;
    }
    if (!op::is_variable_history(node.op.id) || context_.node_variable_index(node.op) != from_) return;
    // A history form stores a raw variable index, so the new position is translated through this
    // table. A position outside it or a negative entry cannot be stored, and the walk ends with
    // the exception.
    const auto& raw = context_.allowed_raw_vars;
    if (to_ < 0 || static_cast<std::size_t>(to_) >= raw.size() || raw[static_cast<std::size_t>(to_)] < 0) {
      throw std::runtime_error("invalid index " + std::to_string(to_) +
                               " encountered in math::Expression_mutator");
    }
    node.op.misc_index = without_extremes(raw[static_cast<std::size_t>(to_)]);
  }

 private:
  // The largest and smallest 32-bit values become 0; every other index passes unchanged.
  static std::int32_t without_extremes(std::int32_t v) {
    return v == std::numeric_limits<std::int32_t>::max() || v == std::numeric_limits<std::int32_t>::min() ? 0 : v;
  }
  const Context& context_;
  int from_;
  int to_;
};

}  // namespace

int Expression::count_functions() const {
  function_counter counter;
  accept_visitor(counter);
  return counter.count;
}

std::set<int> find_variables(const Expression& e, const Context& context) {
  var_finder finder(context);
  e.accept_visitor(finder);
  std::set<int> variables;
  // The map is already sorted, so inserting with the end as hint takes constant time per entry.
  for (const auto& entry : finder.counts) variables.insert(variables.end(), entry.first);
  return variables;
}

std::map<int, int> variables_used(const Expression& e, const Context& context) {
  var_finder finder(context);
  e.accept_visitor(finder);
  // A member of a local is not moved implicitly on return, so without std::move the map would be
  // copied.
  return std::move(finder.counts);
}

// The result holds the ids of all operators above an occurrence of the variable, not just
// op::FUNCTION.
std::set<int> find_functions(int variable, const Expression& e, const Context& context) {
  function_finder finder(variable, context);
  e.accept_visitor(finder);
  return std::move(finder.found);
}

Expression replace_variable(Expression e, const Context& context, const std::string& from_name,
                            const std::string& to_name) {
  var_replacer replacer(context, detail::variable_name_position(context, from_name),
                        detail::variable_name_position(context, to_name));
  e.accept_mutator(replacer);
  return e;
}

}  // namespace math
