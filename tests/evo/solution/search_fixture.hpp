#pragma once
// Settings with data for the tests of the operations of the search on solutions.

#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/solution.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/op_catalog.hpp"
#include "solution_support.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace plx_test {

namespace op = math::op;

// One instruction.
inline math::RegisterOp ins(op::OP_ID id, std::int32_t r0 = 0, std::int32_t r1 = 0) {
  return math::RegisterOp(math::Op(id), r0, r1, 0);
}
inline math::RegisterOp real(double v) {
  math::RegisterOp i = ins(op::CONSTANT);
  i.op.real = v;
  return i;
}
inline math::RegisterOp integer(std::int32_t v) {
  math::RegisterOp i = ins(op::INTEGER_CONSTANT);
  i.op.integer = v;
  return i;
}
inline math::RegisterOp input(std::int32_t x) {
  math::RegisterOp i = ins(op::INPUT_VARIABLE);
  i.op.x_index = x;
  return i;
}
inline math::Bytecode program(std::vector<math::RegisterOp> ops) {
  math::Bytecode b;
  b.ops = std::move(ops);
  b.dirty = true;
  return b;
}

// Every field of every instruction, so that a change in a seeded result shows.
inline std::string dump(const math::Bytecode& b) {
  std::ostringstream out;
  out.precision(17);
  for (const math::RegisterOp& i : b.ops)
    out << i.op.id << ':' << i.op.real << ':' << i.op.integer << ':' << i.op.x_index << ':' << i.op.misc_index << '('
        << i.r[0] << ',' << i.r[1] << ',' << i.r[2] << ") ";
  return out.str();
}
inline std::string dump(const evo::Solution& s) {
  std::string out;
  for (const math::Bytecode& b : s.equations) out += dump(b) + "| ";
  return out;
}

// The 48-bit state after `steps` outputs of a generator in `state`.
inline std::uint64_t advanced(hv::Random_state state, int steps) {
  for (int k = 0; k < steps; ++k) state();
  return hv::random_state_word(state);
}

// Search settings over the columns (one series, or one per entry of `series`), with
// `functions` nested functions of inputs x0, x1, x2 and every operator allowed.
struct Search_fixture {
  evo::Desktop_settings settings;
  std::shared_ptr<math::Data_set> data = std::make_shared<math::Data_set>();

  explicit Search_fixture(std::vector<std::vector<std::vector<double>>> series, std::int32_t functions = 1,
                          std::int32_t variables = 3) {
    for (const auto& columns : series) {
      data->series.emplace_back();
      for (const auto& c : columns) {
        hv::aligned_vector<double> v;
        for (const double x : c) v.push_back(x);
        data->series.back().x.push_back(std::move(v));
      }
    }
    data->update_stats();
    std::vector<std::string> names;
    for (std::int32_t v = 0; v < variables; ++v) names.push_back("v" + std::to_string(v));
    settings.context = context_of(names);
    settings.context.num_functions = functions;
    for (std::int32_t i = 0; i < functions; ++i) settings.context.function_context.push_back(context_of({"x0", "x1", "x2"}));
    settings.function_options.resize(static_cast<std::size_t>(functions));
    bind_views();
  }
  // One series of columns.
  explicit Search_fixture(std::vector<std::vector<double>> columns, std::int32_t functions = 1)
      : Search_fixture(std::vector<std::vector<std::vector<double>>>{std::move(columns)}, functions,
                       3) {}

  void bind_views() {
    settings.data_holder = data;
    settings.full_view = math::make_data_set_view(*data);
    settings.training_view = math::make_data_set_view(*data);
    settings.validation_view = math::make_data_set_view(*data);
  }
  math::Context& nested(std::int32_t i = 0) { return settings.context.function_context[static_cast<std::size_t>(i)]; }
};

}  // namespace plx_test
