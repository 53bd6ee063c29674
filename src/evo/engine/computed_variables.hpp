#pragma once
// Computed variables: the parts of a target relation that depend on the data alone (a
// transformed left side such as log(y), a combination passed to the searched function such as
// the x*z of y = f(x*z), a derivative D(y, t)) become new columns of the data set and new
// variables of the context, so that the search treats them like any input.
//
// The creator is walked over one relation with math::Expression::accept_mutator. It works on
// data, a context and options that its caller holds exclusively (a private copy of the data),
// so it takes no locks and rolls nothing back when an evaluation or a fit fails.

#include "math/data/variable_options.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/visitor.hpp"
#include "math/kernels/vec.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace evo {

class Computed_var_creator : public math::Expression_mutator {
 public:
  // Not owned; they receive the new columns, names and option records.
  math::Data_set* data_set;
  math::Context* context;
  std::vector<Variable_options>* variable_options;
  // Replace sub-expressions only by variables that exist already (derivatives excepted).
  bool reuse_only;
  // Set at the first replacement.
  bool changed = false;
  // Every series and row of the data set, with the options' normalisation and without their
  // row filters: all evaluations read the data through it.
  math::Data_set_view view;

  // The data set, the context and the options must be in step: one variable name, one column
  // in every series and one options record per context input.
  Computed_var_creator(math::Data_set& data_set, math::Context& context,
                       std::vector<Variable_options>& variable_options, bool reuse_only);

  // False for contains and contains_op: their arguments name operators and text, not data.
  bool previsit(math::Expression& node) override;
  // Replaces a qualifying node, after its arguments, by a reused or a new variable.
  void postvisit(math::Expression& node) override;

  // Registers variable `name` at index n (the context's num_inputs) in the context, in every
  // series (a column of NaN, every column brought to the series' row count), in the
  // statistics (a placeholder record), in the options and in the view. Throws
  // std::logic_error, before changing anything, when n is not the next index everywhere.
  void add_computed_variable(const std::string& name, std::int32_t n);

 private:
  void compute_plain(const math::Expression& node, std::int32_t n);
  void compute_derivative(const math::Expression& node, std::int32_t n);
  // The new column's statistics and hash, then the node becomes Input Variable n.
  void finish(math::Expression& node, std::int32_t n);
};

// The derivative order of D's third argument: a real constant's value, an integer constant's
// (or any other node's) `integer` field, clamped to 1 .. 10; NaN counts as 1.
std::int32_t derivative_order(const math::Op& third);

// The value of `expression` at positions 0 .. m-1 of view series s (none for a series the
// view does not have): one broadcast value or one value per position.
math::Vec<double> evaluate_over_series(const math::Data_set_view& view, const math::Expression& expression,
                                       std::int32_t s, const math::Context& context);

}  // namespace evo
