// Legalisation of equations against their nested contexts, random equations and the
// solution-wide forms of both, and seeding a solution from equation texts. Every draw comes
// from the caller's generator in the order stated, so a seeded search repeats exactly.

#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/nested_context.hpp"
#include "evo/solution/solution.hpp"
#include "evo/solution/solution_text.hpp"
#include "math/expr/bytecode_walk.hpp"
#include "math/expr/history_wrap.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/parse/parse.hpp"
#include "math/row/op_formulas.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace evo {

namespace op = math::op;
using math::detail::operand;

namespace {

using Term_set = std::vector<std::int32_t>;  // sorted, without repeats

// The per-thread term variable sets of conform: kept for the thread's life so that a conform
// with a limit allocates only while the sets grow to the thread's longest program.
std::vector<Term_set>& thread_term_sets() {
  thread_local std::vector<Term_set> sets;
  return sets;
}

void clear_sets(std::vector<Term_set>& sets, std::size_t n) {
  if (sets.size() > n) sets.resize(n);
  for (Term_set& s : sets) s.clear();
  sets.resize(n);
}

// a := a united with b.
void unite(Term_set& a, const Term_set& b) {
  for (const std::int32_t v : b) {
    const auto at = std::lower_bound(a.begin(), a.end(), v);
    if (at == a.end() || *at != v) a.insert(at, v);
  }
}

// The raw-variable count of the history rules: num_raw_variables, else the largest allowed raw
// variable plus 1. Zero or below means the context has none.
std::int64_t raw_count(const math::Context& c) {
  return c.num_raw_variables != 0 ? c.num_raw_variables : c.raw_variable_count();
}

// Round half away from zero into an int32; a value outside the range, NaN, the infinities and
// the two extremes (the marks of an overflowed field) give 0. The range is tested before any
// conversion, which would be undefined for NaN.
std::int32_t integer_of(double x) {
  const double r = math::round_half_away_from_zero(x);
  if (r > static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
      r < static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return static_cast<std::int32_t>(r);
  return 0;
}

std::size_t variable_map_size(const Engine_settings& settings) {
  return settings.full_view ? settings.full_view->variables.size() : 0;
}

const Function_options* function_options_of(const Base_settings& settings, std::int32_t i) {
  if (i < 0 || static_cast<std::size_t>(i) >= settings.function_options.size()) return nullptr;
  const Function_options& f = settings.function_options[static_cast<std::size_t>(i)];
  return f.ops.size() > op::DIVIDE ? &f : nullptr;
}

}  // namespace

bool conform_equation(math::Bytecode& program, std::int32_t i, hv::Random_state& rng, const Engine_settings& settings) {
  const math::Context& c = detail::nested_context(settings.context, i);
  // A negative limit (a bad stored value) means no limit, like 0.
  const std::int64_t limit = std::max<std::int64_t>(settings.cached_max_num_variables_per_term, 0);
  // The context's operators as flags, so that each instruction is checked without a search
  // of the list; an id outside the catalogue is looked up in the list as before.
  std::array<bool, op::num_ops> listed{};
  for (const op::OP_ID id : c.ops)
    if (id >= 0 && id < op::num_ops) listed[static_cast<std::size_t>(id)] = true;
  const auto allowed = [&](std::int32_t id) {
    return id >= 0 && id < op::num_ops ? listed[static_cast<std::size_t>(id)] : c.allows_op(static_cast<op::OP_ID>(id));
  };
  // allows_op: an empty list allows everything.
  const auto allows = [&](op::OP_ID id) { return c.ops.empty() || listed[static_cast<std::size_t>(id)]; };
  const bool integers_to_reals = !allows(op::INTEGER_CONSTANT) && allows(op::CONSTANT);
  const bool reals_to_integers = allows(op::INTEGER_CONSTANT) && !allows(op::CONSTANT);
  const bool expand_powers = allows(op::MULTIPLY) && !allows(op::POW);
  const std::int64_t raw_variables = raw_count(c);
  const std::size_t mapped_variables = variable_map_size(settings);

  std::vector<Term_set>* sets = nullptr;
  if (limit != 0) {
    sets = &thread_term_sets();
    clear_sets(*sets, program.ops.size());
  }

  bool changed = false;
  // The walk reads the live flags as they stood when it began (or began again): its own
  // edits mark the program dirty only at the end.
  const std::uint8_t* live = nullptr;
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(program.ops.size()); ++k) {
    if (!live) live = program.live_flags();
    if (!live[k]) continue;
    math::RegisterOp* ins = &program.ops[static_cast<std::size_t>(k)];

    if (ins->op.id == op::NEGATE) {
      const std::int32_t a = operand(*ins, k, 0);
      if (a >= 0 && op::is_constant(program.ops[static_cast<std::size_t>(a)].op.id)) {
        *ins = program.ops[static_cast<std::size_t>(a)];
        ins->op.real = -ins->op.real;
        ins->op.integer = ins->op.integer == std::numeric_limits<std::int32_t>::min()
                              ? std::numeric_limits<std::int32_t>::max() - 1
                              : -ins->op.integer;
        changed = true;
      }
    }

    bool check_history = true;
    if (integers_to_reals && ins->op.id == op::INTEGER_CONSTANT) {
      ins->op.id = op::CONSTANT;
      ins->op.real = ins->op.integer;
      changed = true;
    } else if (reals_to_integers && ins->op.id == op::CONSTANT) {
      ins->op.id = op::INTEGER_CONSTANT;
      ins->op.integer = integer_of(ins->op.real);
      changed = true;
      check_history = false;
    } else if (expand_powers && ins->op.id == op::POW) {
      math::Expression e = program.to_expression(c);
      if (e.expand_integer_powers()) {
        math::Bytecode expanded(e);
        if (expanded.fit_size(static_cast<std::int32_t>(program.ops.size()), rng, c)) {
          program = std::move(expanded);
          program.dirty = true;
          changed = true;
          if (sets) clear_sets(*sets, program.ops.size());
          live = nullptr;
          k = -1;  // the walk starts again
          continue;
        }
      }
    }

    if (check_history && op::is_history(ins->op.id)) {
      // Both wraps in 64 bits: |INT32_MIN| does not fit in an int32.
      const std::int32_t v = c.wrap_raw_variable(ins->op.misc_index);
      if (v != ins->op.misc_index) {
        ins->op.misc_index = v;
        changed = true;
      }
      const std::int32_t d = math::wrapped_history_length(ins->op.integer, c.max_history_offset);
      if (d != ins->op.integer) {
        ins->op.integer = d;
        changed = true;
      }
      if (raw_variables <= 0 || c.max_history_offset < 1 || static_cast<std::size_t>(v) >= mapped_variables ||
          !c.is_allowed_raw_variable(v)) {
        ins->op.id = op::CONSTANT;
        ins->op.real = std::numeric_limits<double>::quiet_NaN();
        ins->op.integer = 0;
        ins->op.misc_index = 0;
        changed = true;
        continue;
      }
    }

    if (!c.ops.empty() && !allowed(ins->op.id)) {
      ins->op.id = c.random_op(k, rng);
      changed = true;
    }

    if (!sets) continue;
    Term_set& own = (*sets)[static_cast<std::size_t>(k)];
    const std::int32_t id = ins->op.id;
    if (id == op::INPUT_VARIABLE) {
      own.assign(1, ins->op.x_index);
    } else if (op::is_variable_history(id)) {
      const std::int32_t p = c.raw_variable_position(c.wrap_raw_variable(ins->op.misc_index));
      if (p != -1) own.assign(1, p);
    } else {
      const int arity = id >= op::ADD ? math::detail::operand_count(id) : 0;
      for (int j = 0; j < arity; ++j) {
        const std::int32_t a = operand(*ins, k, j);
        if (a >= 0) unite(own, (*sets)[static_cast<std::size_t>(a)]);
      }
      if (id != op::ADD && id != op::SUBTRACT && static_cast<std::int64_t>(own.size()) > limit) {
        // Too many variables in one product term: keep one operand's side only.
        const std::int32_t a = operand(*ins, k, hv::random_mod(rng, arity));
        if (a >= 0) {
          *ins = program.ops[static_cast<std::size_t>(a)];
          own = (*sets)[static_cast<std::size_t>(a)];
          changed = true;
        }
      }
    }
  }
  if (changed) program.dirty = true;
  return changed;
}

bool randomize_equation(math::Bytecode& program, std::int32_t i, hv::Random_state& rng,
                        const Engine_settings& settings) {
  const math::Context& c = detail::nested_context(settings.context, i);
  const std::int32_t n = settings.solution_ops;
  program.randomize(n, rng, c);

  const Function_options* f = function_options_of(settings, i);
  if (c.num_inputs == 0 && f && !program.ops.empty()) {
    // A function without inputs can only be a constant: make its result one.
    const bool re = f->ops[op::CONSTANT].enabled;
    const bool ie = f->ops[op::INTEGER_CONSTANT].enabled;
    const bool de = f->ops[op::DIVIDE].enabled;
    bool integer_branch = false;
    if (re && !ie) {
      program.ops.back().op.id = op::CONSTANT;
    } else if (re && ie) {
      if (f->ops[op::INTEGER_CONSTANT].complexity >= f->ops[op::CONSTANT].complexity ||
          hv::random_uniform01(rng) < 0.75)
        program.ops.back().op.id = op::CONSTANT;
      else
        integer_branch = true;
    } else if (ie) {
      integer_branch = true;
    }
    if (integer_branch) {
      if (de && program.ops.size() > 2 && hv::random_uniform01(rng) < 0.2) {
        math::RegisterOp& last = program.ops.back();
        last.op.id = op::DIVIDE;
        last.r[0] = 0;
        last.r[1] = 1;
        program.ops[0].op.id = op::INTEGER_CONSTANT;
        program.ops[1].op.id = op::INTEGER_CONSTANT;
      } else {
        program.ops.back().op.id = op::INTEGER_CONSTANT;
      }
    }
    program.dirty = true;
  }

  if (n > 20 && c.num_inputs > 0 && hv::random_coin(rng)) {
    // A standardised input, (x_h - iqm) * (1 / iqr), gives the search a well-scaled start.
    const std::int32_t e = hv::random_mod(rng, n - 9);
    const std::int32_t h = hv::random_mod(rng, c.num_inputs);
    const std::int32_t g = hv::random_mod(rng, static_cast<std::int64_t>(variable_map_size(settings)));
    const math::Data_set* data = settings.full_view ? settings.full_view->data_set : nullptr;
    const math::Data_stats& st = data ? data->column_stats(g) : math::Data_set::default_stats();
    auto at = [&](std::int32_t k) -> math::RegisterOp& { return program.ops[static_cast<std::size_t>(e + k)]; };
    at(1).op.id = op::CONSTANT;
    at(1).op.real = -st.iqm;
    at(2).op.id = op::INPUT_VARIABLE;
    at(2).op.x_index = h;
    at(3).op.id = op::ADD;
    at(3).r[0] = e + 1;
    at(3).r[1] = e + 2;
    at(4).op.id = op::CONSTANT;
    at(4).op.real = 1.0 / st.iqr;
    at(5).op.id = op::MULTIPLY;
    at(5).r[0] = e + 4;
    at(5).r[1] = e + 3;
    program.dirty = true;
  }

  repair_nesting(program, i, rng, settings, 1.0);
  return conform_equation(program, i, rng, settings);
}

void Solution::resize(std::int32_t n, hv::Random_state& rng, const Engine_settings& settings) {
  const std::size_t target = static_cast<std::size_t>(std::max(n, 0));
  if (equations.size() > target) equations.resize(target);
  while (equations.size() < target) {
    math::Bytecode program;
    randomize_equation(program, static_cast<std::int32_t>(equations.size()), rng, settings);
    equations.push_back(std::move(program));
  }
}

void Solution::randomize(hv::Random_state& rng, const Engine_settings& settings) {
  equations.clear();
  resize(settings.context.num_functions, rng, settings);
}

void Solution::randomize_in(hv::Random_state& rng, const Fitness_context& context) {
  randomize(rng, *context.settings);
}

bool Solution::conform(hv::Random_state& rng, const Engine_settings& settings) {
  bool changed = false;
  for (std::size_t i = 0; i < equations.size(); ++i)
    changed |= conform_equation(equations[i], static_cast<std::int32_t>(i), rng, settings);
  return changed;
}

bool Solution::init_from_expressions(const std::vector<std::string>& texts, const Engine_settings& settings,
                                     bool elementwise_only) {
  // Always the same generator: the same texts under the same settings give the same solution.
  hv::Random_state fresh(1);
  randomize(fresh, settings);
  const std::int32_t n = settings.context.num_functions;
  if (n > 0 && texts.size() < static_cast<std::size_t>(n)) return false;
  for (std::int32_t k = 0; k < n; ++k) {
    const math::Context& c = detail::nested_context(settings.context, k);
    math::Expression e;
    if (math::parse_expression(texts[static_cast<std::size_t>(k)], c, e) != -1) return false;
    // The history operators over a variable have column kernels too, but a seed is read row by
    // row against whatever rows the island scores it on: no seed may look back.
    if (elementwise_only && (!e.is_elementwise() || e.uses_history())) return false;
    math::Bytecode program(e);
    math::Bytecode& slot = equations[static_cast<std::size_t>(k)];
    if (!program.fit_size(settings.solution_ops, fresh, c)) {
      randomize_equation(slot, k, fresh, settings);
      return false;
    }
    slot = std::move(program);
  }
  return true;
}

bool Solution::parse_for_settings(const std::string& text, const Engine_settings& settings, bool elementwise_only) {
  std::vector<std::string> texts;
  if (!split_equation_texts(text, texts, settings.context.num_functions)) return false;
  return init_from_expressions(texts, settings, elementwise_only);
}

}  // namespace evo
