#pragma once
// Turning expressions found on normalised variables back into the variables' own units. The
// views present a normalised variable's value x as (x - offset) / scale; the denormaliser
// writes that same rewrite into a tree, so the tree computes on the data as they are stored.

#include "math/data/variable_options.hpp"
#include "math/expr/visitor.hpp"

#include <vector>

namespace math {
class Context;
class Expression;
}  // namespace math

namespace evo {

// For a node that reads a variable (Input Variable, or a variable history form 45, 46, 72,
// 73, 74, whose variable the context's history rule gives): whether that variable's record
// has `normalized` set, with its effective scale and offset (a non-finite scale read as 1, a
// non-finite offset as 0). False for a node that reads no variable, or a variable without a
// record.
bool variable_normalization(const math::Expression& node, const std::vector<Variable_options>& options,
                            const math::Context& context, double& scale, double& offset);

// A normalised variable's effective scale and offset as the views apply them: a non-finite
// scale read as 1, a non-finite offset as 0; 1 and 0 for a variable left as it is.
void normalization_numbers(const Variable_options& options, double& scale, double& offset);
// `e`, a value in the variable's own units, rewritten into the value the views present,
// (e - offset) / scale; and the way back, e * scale + offset. A zero offset and a unit scale
// are left out.
void normalize_value(math::Expression& e, double scale, double offset);
void denormalize_value(math::Expression& e, double scale, double offset);

// Rewrites each read of a normalised variable x into (x - offset) / scale, leaving out a zero
// offset and a unit scale. `changed` tells whether any read was of a normalised variable, also
// when both parts were neutral. Lives for one walk (math::Expression::accept_mutator).
class Expression_denormalizer : public math::Expression_mutator {
 public:
  Expression_denormalizer(const std::vector<Variable_options>* options_, const math::Context* context_)
      : options(options_), context(context_) {}

  void postvisit(math::Expression& node) override;

  const std::vector<Variable_options>* options;
  const math::Context* context;
  bool changed = false;
};

}  // namespace evo
