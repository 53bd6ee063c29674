/*
 * Takes a variable out of a tree from the bottom up: each node drops the arguments that are the
 * variable or have become a removal mark, then is repaired if it is left short. A node that cannot
 * be repaired becomes the mark itself, and its parent, visited later, drops it in turn, so a loss
 * can travel up to the root. Warnings gather in the caller's string in the order of the walk.
 */
#include "math/expr/remove_variable.hpp"

#include "math/expr/visitor.hpp"
#include "math/expr/walker_support.hpp"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace math {
namespace {

// NaN compares unequal to itself, so the mark is recognised by isnan and not by comparing values.
bool is_removal_mark(const Expression& e) {
  return e.op.id == op::CONSTANT && std::isnan(e.op.real) && e.args.empty();
}

class var_remover : public Expression_mutator {
 public:
  var_remover(const Context& context, std::string name, std::string& warnings)
      : context_(context),
        name_(std::move(name)),
        variable_(detail::variable_name_position(context, name_)),
        warnings_(warnings) {}

  void postvisit(Expression& node) override {
    if (node.args.empty()) return;

    const std::size_t count = node.args.size();
    std::size_t first_removed = count;
    std::vector<bool> removed(count);
    for (std::size_t i = 0; i < count; ++i) {
      removed[i] = is_removed(node.args[i]);
      if (removed[i] && first_removed == count) first_removed = i;
    }
    if (first_removed == count) return;  // nothing removed

    std::vector<Expression> kept;
    kept.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (!removed[i]) kept.push_back(std::move(node.args[i]));
    }
    // With no argument left the node becomes the mark, without a warning.
    if (kept.empty()) {
      node.reset();
      return;
    }
    node.args = std::move(kept);
    // An n-ary node that still has its arity keeps its operator: a + x + b without x is a + b.
    if (node.args.size() >= static_cast<std::size_t>(op::arity(node.op.id))) return;
    apply_rule(node, first_removed);
  }

 private:
  bool is_removed(const Expression& arg) const {
    if (is_removal_mark(arg)) return true;
    // An unknown name has position -1; the test for >= 0 keeps it from matching an input whose
    // x_index is -1.
    if (arg.op.id == op::INPUT_VARIABLE) return variable_ >= 0 && arg.op.x_index == variable_;
    int variable;
    return op::is_variable_history(arg.op.id) && detail::reads_variable(arg, context_, variable) &&
           variable == variable_;
  }

  // `node` lost some of its arguments and has fewer left than its arity.
  void apply_rule(Expression& node, std::size_t first_removed) {
    switch (node.op.id) {
      case op::ADD:
      case op::MULTIPLY:
      case op::DIVIDE:
      case op::MIN:
      case op::MAX:
      case op::EQUAL:
      case op::OR:
      case op::XOR:
        take_remaining(node);
        return;
      case op::SUBTRACT:
        // Without a, a - b is -b; without b it is a.
        if (first_removed == 0) {
          Expression remaining = std::move(node.args[0]);
          node = Expression::negate(std::move(remaining));
        } else {
          take_remaining(node);
        }
        return;
      // The side that is left, whichever it was, is set equal to 0.
      case op::EQUATION_EQUAL: {
        Op zero(op::CONSTANT);
        zero.real = 0.0;
        node.args.emplace_back(zero);
        return;
      }
      default:  // Power, If-Then-Else, comparisons, ... have no meaning without the argument
        warnings_ += op::long_name(node.op.id);
        warnings_ += " is not well-defined when a variable is removed.  ";
        node.reset();
        return;
    }
  }

  static void take_remaining(Expression& node) {
    // Moved to a local first, since assigning to the node replaces the argument list that holds
    // it.
    Expression remaining = std::move(node.args[0]);
    node = std::move(remaining);
  }

  const Context& context_;
  std::string name_;
  int variable_;
  std::string& warnings_;
};

}  // namespace

Expression remove_variable(Expression e, const Context& context, const std::string& name,
                           std::string& warnings) {
  var_remover remover(context, name, warnings);
  e.accept_mutator(remover);
  return e;
}

}  // namespace math
