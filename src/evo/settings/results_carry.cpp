/*
 * Works out which variables are presented with other numbers than when the results were found, and
 * rewrites the stored equations to match. Each variable of the results' context gets a
 * then-and-now pair where the two differ, and the relation is tested once against those pairs
 * before any record is touched. Each equation is then parsed in its function's nested context, its
 * reads and, where needed, its value are rewritten, and it is printed back to text. Nested reads
 * must first be mapped to the results' context, because the pairs are indexed by it.
 */
#include "evo/settings/results_carry.hpp"

#include "evo/settings/normalization.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/expr/visitor.hpp"
#include "math/parse/parse.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace evo {
namespace {

namespace op = math::op;

// How a variable is presented: (x - offset) / scale.
struct Presentation {
  double offset = 0.0;
  double scale = 1.0;
  // Exact comparison: a difference in the last bit already counts as a change.
  bool operator==(const Presentation& o) const { return offset == o.offset && scale == o.scale; }
};

// A name not in the list keeps offset 0 and scale 1, so normalising a variable for the first time,
// or no longer, also shows up as a change.
Presentation presentation_in(const std::vector<Normalized_variable>& variables, const std::string& name) {
  Presentation p;
  for (const auto& [n, options] : variables) {
    if (n != name) continue;
    normalization_numbers(options, p.scale, p.offset);
    break;
  }
  return p;
}

// `e`, a value presented as `from` presents, rewritten into the value `to` presents.
void represent(math::Expression& e, const Presentation& from, const Presentation& to) {
  denormalize_value(e, from.scale, from.offset);
  normalize_value(e, to.scale, to.offset);
}

// Lagged reads count too, since they yield values in the same presentation.
bool reads_variable(const math::Expression& node) {
  return node.op.id == op::INPUT_VARIABLE || op::is_variable_history(node.op.id);
}

// Per variable of the results' context, its presentation then and now, when they differ.
struct Change {
  Presentation then;
  Presentation now;
};
using Changes = std::vector<std::optional<Change>>;

// The variable of the results' context a read in nested context `nested` stands for; -1 for
// an argument that is no plain variable.
std::int32_t top_variable(const math::Expression& node, const math::Context& nested, const math::Context& top) {
  // The index counts the function's arguments, so it goes through the raw variable before it means
  // anything in `top`.
  if (node.op.id == op::INPUT_VARIABLE) {
    const std::int32_t j = node.op.x_index;
    if (j < 0 || static_cast<std::size_t>(j) >= nested.allowed_raw_vars.size()) return -1;
    const std::int32_t raw = nested.allowed_raw_vars[static_cast<std::size_t>(j)];
    return raw < 0 ? -1 : top.raw_variable_position(raw);
  }
  return top.raw_variable_position(nested.node_variable_index(node.op));
}

bool changed(const Changes& changes, std::int32_t v) {
  return v >= 0 && static_cast<std::size_t>(v) < changes.size() && changes[static_cast<std::size_t>(v)].has_value();
}

// Indexes `changes` directly with positions in `context`, so it must be the results' own context,
// not a nested one.
bool reads_changed(const math::Expression& e, const math::Context& context, const Changes& changes) {
  if (reads_variable(e) && changed(changes, context.node_variable_index(e.op))) return true;
  return std::any_of(e.args.begin(), e.args.end(),
                     [&](const math::Expression& a) { return reads_changed(a, context, changes); });
}

// Whether the relation lets its functions' equations be carried: every read of a changed
// variable outside the calls is the plain target of y = f(...), and every argument of a call
// that reads one is that variable itself. `target` becomes the target's change, if any.
bool relation_carries(const math::Expression& relation, const math::Context& context, const Changes& changes,
                      std::optional<Change>& target) {
  const std::function<bool(const math::Expression&)> outside = [&](const math::Expression& e) {
    if (op::is_function_call(e.op.id)) {
      // A bare variable is fine because the rewriting happens inside the function. In f(x + z)
      // with x changed, the equation sees only the sum and cannot undo the change of x.
      for (const math::Expression& a : e.args)
        if (a.op.id != op::INPUT_VARIABLE && reads_changed(a, context, changes)) return false;
      return true;
    }
    if (reads_variable(e) && changed(changes, context.node_variable_index(e.op))) return false;
    return std::all_of(e.args.begin(), e.args.end(), outside);
  };
  target.reset();
  // The left side is exempt from the check only in this form with a single function, where the
  // change of y can be moved into that function's equation.
  if (relation.op.id == op::EQUATION_EQUAL && relation.args.size() == 2 &&
      relation.args[0].op.id == op::INPUT_VARIABLE && op::is_function_call(relation.args[1].op.id) &&
      context.num_functions == 1) {
    const std::int32_t y = relation.args[0].op.x_index;
    if (changed(changes, y)) target = changes[static_cast<std::size_t>(y)];
    return outside(relation.args[1]);
  }
  return outside(relation);
}

// Holds references only, so the contexts and changes must outlive it. One is made per equation
// because the nested context differs.
class Reexpression : public math::Expression_mutator {
 public:
  Reexpression(const math::Context& nested, const math::Context& top, const Changes& changes)
      : nested_(nested), top_(top), changes_(changes) {}

  void postvisit(math::Expression& node) override {
    if (!reads_variable(node)) return;
    const std::int32_t v = top_variable(node, nested_, top_);
    if (!changed(changes_, v)) return;
    const Change& change = *changes_[static_cast<std::size_t>(v)];
    // The value presented now, back into the units of then.
    represent(node, change.now, change.then);
  }

 private:
  const math::Context& nested_;
  const math::Context& top_;
  const Changes& changes_;
};

}  // namespace

Carried_records carry_resume_records(const Results& results, const Base_settings& settings) {
  Carried_records carried;
  if (!normalization_changed(results, settings)) {
    carried.records = results.resume_strings;
    for (std::size_t k = 0; k < carried.records.size(); ++k) carried.sources.push_back(k);
    return carried;
  }
  // Counted as all dropped up front, so that both early returns below report it; reset once the
  // relation passes.
  carried.dropped = results.resume_strings.size();
  // A digest alone can show that the normalisation differs, but the rewriting needs the old
  // offsets and scales.
  if (!results.normalization || !results.has_search_context) return carried;

  const math::Context& top = results.search_context;
  const std::vector<Normalized_variable> now = normalized_variables(results, settings);
  Changes changes(top.variable_names.size());
  for (std::size_t v = 0; v < changes.size(); ++v) {
    const std::string& name = top.variable_names[v];
    const Change change{presentation_in(*results.normalization, name), presentation_in(now, name)};
    if (!(change.then == change.now)) changes[v] = change;
  }
  std::optional<Change> target;
  if (!relation_carries(results.search_relation, top, changes, target)) return carried;

  carried.dropped = 0;
  for (std::size_t k = 0; k < results.resume_strings.size(); ++k) {
    const Resume_record& record = results.resume_strings[k];
    Resume_record moved{{}, record.second};
    // Each equation needs a nested context to be parsed in; a record with fewer equations than
    // functions is accepted.
    bool carries = record.first.size() <= top.function_context.size();
    for (std::size_t i = 0; carries && i < record.first.size(); ++i) {
      const math::Context& nested = top.function_context[i];
      math::Expression e;
      // The parser returns -1 on success.
      if (math::parse_expression(record.first[i], nested, e) != -1) {
        carries = false;
        break;
      }
      Reexpression reexpression(nested, top, changes);
      e.accept_mutator(reexpression);
      // A changed target implies a single function, hence index 0. With the numbers above for y, a
      // result of 2 becomes (2 * 2 + 10 - 4) / 1 = 10.
      if (i == 0 && target) represent(e, target->then, target->now);
      moved.first.push_back(e.to_string(nested, "%.15g"));
    }
    // One failed equation drops the whole record. If the second of three fails, sources is {0, 2}
    // and dropped is 1.
    if (!carries) {
      ++carried.dropped;
      continue;
    }
    carried.reexpressed = true;
    carried.records.push_back(std::move(moved));
    carried.sources.push_back(k);
  }
  return carried;
}

}  // namespace evo
