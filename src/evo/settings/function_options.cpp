/*
 * Fills the per-operator table from one preset list. Both presets first reset the whole vector to
 * disabled at 4.0 and then overwrite the listed entries by operator id. The reset has to come
 * first because it also gives the vector the length that the indexing relies on. A new object
 * starts on the default set.
 */
#include "evo/settings/function_options.hpp"

#include "math/expr/op_catalog.hpp"

#include <cstddef>

namespace evo {
namespace {

namespace op = math::op;

// One row per operator that either preset enables or gives a complexity other than 4.0.
struct Preset_row {
  op::OP_ID id;
  Op_options default_set;
  Op_options alternative_set;
};

// Row order is free, as rows are found by id. An operator without a row ends as {false, 4.0} under
// both presets.
constexpr Preset_row presets[] = {
    {op::CONSTANT, {true, 1.0}, {true, 0.0}},
    {op::INTEGER_CONSTANT, {false, 1.0}, {false, 1.0}},
    {op::INPUT_VARIABLE, {true, 1.0}, {true, 1.0}},
    {op::ADD, {true, 1.0}, {true, 0.0}},
    {op::SUBTRACT, {true, 1.0}, {true, 0.0}},
    {op::MULTIPLY, {true, 1.0}, {true, 0.0}},
    {op::DIVIDE, {true, 2.0}, {true, 2.0}},
    {op::SIN, {true, 3.0}, {false, 4.0}},
    {op::COS, {true, 3.0}, {false, 4.0}},
    {op::NEGATE, {false, 1.0}, {false, 4.0}},
    {op::POW, {false, 5.0}, {false, 4.0}},
    {op::LOG, {false, 4.0}, {true, 2.0}},
    {op::IF, {false, 5.0}, {true, 1.0}},
    {op::LOGISTIC, {false, 4.0}, {true, 4.0}},
    {op::STEP, {false, 4.0}, {true, 2.0}},
    {op::MIN, {false, 4.0}, {true, 1.0}},
    {op::MAX, {false, 4.0}, {true, 1.0}},
    {op::LESS, {false, 4.0}, {true, 1.0}},
    {op::SQRT, {false, 4.0}, {true, 1.0}},
};

}  // namespace

Function_options::Function_options() { set_default_building_blocks(); }

void Function_options::clear_building_blocks() { ops.assign(op::num_ops, Op_options{false, 4.0}); }

void Function_options::set_default_building_blocks() {
  clear_building_blocks();
  for (const Preset_row& row : presets) ops[row.id] = row.default_set;
}

// Replaces earlier choices outright: SIN goes from {true, 3.0} to {false, 4.0}.
void Function_options::set_alternative_building_blocks() {
  clear_building_blocks();
  for (const Preset_row& row : presets) ops[row.id] = row.alternative_set;
}

// Existing entries keep their values.
void Function_options::fit_size() { ops.resize(static_cast<std::size_t>(op::num_ops)); }

}  // namespace evo
