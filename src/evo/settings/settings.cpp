/*
 * Builds, copies, swaps and refreshes the settings of a search. Callers edit the Base part;
 * fit_context_to_ops and the update functions then derive the context, history limits, row weights
 * and normalisation, so a changed building block reaches the context after such a call, not at
 * once. In a Desktop_settings the raw data are refreshed before the engine data are rebuilt from
 * them. The move constructors make a default object and swap it with the source, Base part first,
 * because engine views point at a context and are rebound once the contexts have changed hands.
 */
#include "evo/settings/settings.hpp"

#include "math/expr/op_catalog.hpp"
#include "utility/resource_usage.hpp"
#include "utility/system_info.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace evo {
namespace {

namespace op = math::op;

// The swap is four separate relaxed steps, not one atomic one: an add that lands between a load
// and the store to the same counter is lost. Neither object may be in use by a running search.
void exchange_counts(std::atomic<std::int64_t>& a, std::atomic<std::int64_t>& b) noexcept {
  const std::int64_t x = a.load(std::memory_order_relaxed);
  a.store(b.load(std::memory_order_relaxed), std::memory_order_relaxed);
  b.store(x, std::memory_order_relaxed);
}

// The context's complexities hold one entry per operator id, whatever a file left there.
void fit_complexities(math::Context& c) { c.op_complexities.resize(static_cast<std::size_t>(op::num_ops), 1.0); }

}  // namespace

// ---- Base_settings ----

Base_settings::Base_settings(std::string name_) : name(std::move(name_)), island_count(hv::worker_thread_count()) {
  hv::add_resource_usage(hv::RESOURCE_SETTING_OBJECTS, 1);
}

// Written out because std::atomic cannot be copied. A new member has to be added here and in
// exchange_base; if left out here, the copy silently gets its default value.
Base_settings::Base_settings(const Base_settings& o)
    : name(o.name),
      optional_settings(o.optional_settings),
      variable_options(o.variable_options),
      function_options(o.function_options),
      custom_solutions(o.custom_solutions),
      next_custom_solution_id(o.next_custom_solution_id),
      hidden(o.hidden),
      seed_strings(o.seed_strings),
      search_relation(o.search_relation),
      context(o.context),
      fitness_metric(o.fitness_metric),
      solution_ops(o.solution_ops),
      predictor_samples(o.predictor_samples),
      island_count(o.island_count),
      evaluations(o.evaluations.load(std::memory_order_relaxed)),
      cached_max_num_variables_per_term(o.cached_max_num_variables_per_term),
      nonlinear_constant_fit(o.nonlinear_constant_fit) {
  hv::add_resource_usage(hv::RESOURCE_SETTING_OBJECTS, 1);
}

// Balances the 1 added by both constructors. A moved-from object is still alive, so it stays
// counted until it is destroyed.
Base_settings::~Base_settings() { hv::subtract_resource_usage(hv::RESOURCE_SETTING_OBJECTS, 1); }

// Swaps the contents of the two contexts while their addresses stay put. A view that points at one
// of them therefore follows the wrong contents until exchange_engine rebinds it, so that call
// comes second.
void Base_settings::exchange_base(Base_settings& o) noexcept {
  using std::swap;
  swap(name, o.name);
  swap(optional_settings, o.optional_settings);
  swap(variable_options, o.variable_options);
  swap(function_options, o.function_options);
  swap(custom_solutions, o.custom_solutions);
  swap(next_custom_solution_id, o.next_custom_solution_id);
  swap(hidden, o.hidden);
  swap(seed_strings, o.seed_strings);
  swap(search_relation, o.search_relation);
  swap(context, o.context);
  swap(fitness_metric, o.fitness_metric);
  swap(solution_ops, o.solution_ops);
  swap(predictor_samples, o.predictor_samples);
  swap(island_count, o.island_count);
  exchange_counts(evaluations, o.evaluations);
  swap(cached_max_num_variables_per_term, o.cached_max_num_variables_per_term);
  swap(nonlinear_constant_fit, o.nonlinear_constant_fit);
}

// Operators shared by functions are listed again at the top level: if f0 enables ids 2 and 5 and
// f1 enables 5, context.ops becomes 2, 5, 5, while the nested lists are 2, 5 and 5.
void Base_settings::fit_context_to_ops(bool /*refresh*/) {
  // The invariant gives every function a record and a nested context; a damaged object that
  // lacks some is brought in line as far as they exist.
  const std::size_t n = std::min({static_cast<std::size_t>(std::max(context.num_functions, 0)),
                                  function_options.size(), context.function_context.size()});
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<Op_options>& ops = function_options[k].ops;
    // Comes before the leaf test, which indexes by operator id. `ops` refers to the vector itself,
    // not to its elements, so it survives a resize.
    function_options[k].fit_size();
    if (!ops[op::CONSTANT].enabled && !ops[op::INTEGER_CONSTANT].enabled && !ops[op::INPUT_VARIABLE].enabled) {
      ops[op::CONSTANT].enabled = true;
    }
  }
  // Cleared once, before the loop, since each function appends to it. With no functions the list
  // ends up empty and the complexities keep their old values: the resize gives 1.0 to new entries
  // alone.
  context.ops.clear();
  fit_complexities(context);
  for (std::size_t k = 0; k < n; ++k) {
    const std::vector<Op_options>& ops = function_options[k].ops;
    math::Context& c = context.function_context[k];
    c.ops.clear();
    fit_complexities(c);
    for (std::int32_t j = 0; j < op::num_ops; ++j) {
      c.op_complexities[j] = ops[j].complexity;
      // Overwritten on each pass: if f0 gives an operator complexity 2 and f1 gives it 5, the top
      // level ends with 5 while the nested contexts keep 2 and 5.
      context.op_complexities[j] = ops[j].complexity;
      if (ops[j].enabled) {
        c.ops.push_back(static_cast<op::OP_ID>(j));
        context.ops.push_back(static_cast<op::OP_ID>(j));
      }
    }
  }
}

void Base_settings::reset_function_options() {
  for (Function_options& f : function_options) f.set_default_building_blocks();
}

void Base_settings::use_alternative_building_blocks() {
  for (Function_options& f : function_options) f.set_alternative_building_blocks();
}

// Changes the options alone; fit_context_to_ops must run before the context shows it. A complexity
// of 0 is stored, a negative one leaves the old value, and an id beyond a function's records is
// skipped for that function.
void Base_settings::set_building_block(unsigned id, bool enabled, int complexity) {
  for (Function_options& f : function_options) {
    if (id >= f.ops.size()) continue;
    f.ops[id].enabled = enabled;
    if (complexity >= 0) f.ops[id].complexity = complexity;
  }
}

// With metric 3, objectives 0 and 4 give 3, while 5 and 9 give 0; with metric 10 all of them give
// 10. A negative objective keeps the chosen metric, as its remainder in C++ is never 1.
std::int32_t Base_settings::get_fitness_metric(std::int32_t objective) const {
  constexpr std::int32_t mean_absolute_error = 0;
  constexpr std::int32_t implicit_derivative_error = 10;
  if (objective != 0 && objective % 4 == 1 && fitness_metric != implicit_derivative_error) return mean_absolute_error;
  return fitness_metric;
}

// The options are searched as well as the context, because an operator enabled since the last
// fit_context_to_ops is not in the context's lists yet.
bool Base_settings::uses_history() const {
  if (search_relation.uses_history()) return true;
  if (context.uses_history_ops()) return true;
  for (const Function_options& f : function_options) {
    for (std::size_t j = 0; j < f.ops.size(); ++j) {
      if (f.ops[j].enabled && op::is_history(static_cast<std::int32_t>(j))) return true;
    }
  }
  return false;
}

// When true, both args[0] and args[1] exist and may be indexed.
bool Base_settings::relation_is_equation() const {
  return search_relation.op.id == op::EQUATION_EQUAL && search_relation.args.size() == 2;
}

std::string Base_settings::search_relation_text(const char* format) const {
  return search_relation.to_string(context, format);
}

void Base_settings::disable_data_preparation() {
  // A negative input count is taken as 0; cast directly to std::size_t it would become a huge
  // number. Records past the smaller of the two sizes keep their options.
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(context.num_inputs, 0)), variable_options.size());
  for (std::size_t i = 0; i < n; ++i) {
    Variable_options& v = variable_options[i];
    v.smooth = false;
    v.filter = false;
    v.outliers = false;
    // Setting the flag records a choice, so a later leave_out_rows_without_values passes these
    // variables by and method 8 stands.
    v.missing = true;
    v.missing_method = 8;
    v.normalized = false;
  }
}

// A variable beyond the end of `read` counts as not read: with three variables without a choice
// and flags {true, false}, the methods become 0, 8 and 8. The flag set here marks the choice as
// made, so a second call with other flags changes nothing for them.
void Base_settings::leave_out_rows_without_values(const std::vector<bool>& read) {
  for (std::size_t i = 0; i < variable_options.size(); ++i) {
    Variable_options& v = variable_options[i];
    if (v.missing) continue;
    v.missing = true;
    v.missing_method = i < read.size() && read[i] ? 0 : 8;
  }
}

std::vector<bool> Base_settings::variables_read_by(const math::Expression& expression) const {
  std::vector<bool> read(static_cast<std::size_t>(std::max(context.num_inputs, 0)));
  expression.mark_used_variables(read);
  return read;
}

void Base_settings::reset_variable_options() {
  for (Variable_options& v : variable_options) v = Variable_options();
}

// The key takes the current id and the counter moves on afterwards: at 7 the text goes under
// "custom_7" and the next id is 8. After 2147483647 comes -2147483648.
std::string Base_settings::add_custom_solution(const std::string& text) {
  std::string key = "custom_" + std::to_string(next_custom_solution_id);
  // Past the largest id the count wraps, as a 32-bit field does, instead of overflowing.
  next_custom_solution_id = static_cast<std::int32_t>(std::int64_t(next_custom_solution_id) + 1);
  custom_solutions[key] = text;
  return key;
}

// An unknown key is ignored. The counter does not go back, so the freed number is not handed out
// next.
void Base_settings::remove_custom_solution(const std::string& key) { custom_solutions.erase(key); }

// Names come in the map's byte order, not by number: "custom_10" stands before "custom_2".
std::vector<std::string> Base_settings::custom_solution_names() const {
  std::vector<std::string> names;
  names.reserve(custom_solutions.size());
  for (const auto& entry : custom_solutions) names.push_back(entry.first);
  return names;
}

// ---- Original_settings ----

Original_settings::Original_settings() : data_original(std::make_shared<math::Data_set>()) {}

// Reads through o.data_original, which must not be null.
Original_settings::Original_settings(const Original_settings& o)
    : Base_settings(o), data_original(math::make_shared_data_set(*o.data_original)) {}

Original_settings::Original_settings(const Original_settings& o, std::shared_ptr<math::Data_set> data)
    : Base_settings(o), data_original(std::move(data)) {}

// Delegating first gives this object a real data set to swap, so the source is never left with a
// null pointer. That allocation can throw, but it happens before the source is touched.
Original_settings::Original_settings(Original_settings&& o) : Original_settings() {
  exchange_base(o);
  exchange_original(o);
}

Original_settings::~Original_settings() = default;

void Original_settings::exchange_original(Original_settings& o) noexcept { data_original.swap(o.data_original); }

// The limits are recomputed even when the functions did not change. Statistics, weights and
// normalisation are left alone here, unlike in the Desktop_settings override.
bool Original_settings::set_search_relation(math::Expression relation, bool refresh) {
  const bool result = Base_settings::set_search_relation(relation, refresh);
  update_history_limits();
  return result;
}

// The last two calls are virtual, so a derived class decides which data they act on; in a
// Desktop_settings they still reach data_original.
void Original_settings::update_effective_datasets(bool /*refresh*/) {
  data_original->update_stats();
  update_history_limits();
  apply_weight_expression();
  update_normalization();
}

void Original_settings::update_building_blocks(bool refresh) {
  fit_context_to_ops(refresh);
  update_history_limits();
}

void Original_settings::apply_weight_expression() { apply_weight_expression_to_data(*data_original); }

void Original_settings::update_normalization() { data_original->compute_normalization(variable_options, context); }

// ---- Engine_settings ----

Engine_settings::Engine_settings()
    : data_holder(std::make_shared<const math::Data_set>()),
      full_view(math::make_data_set_view(*data_holder)),
      training_view(math::make_data_set_view(*data_holder)),
      validation_view(math::make_data_set_view(*data_holder)) {}

// Relies on data_holder being declared before the views: members are initialised in declaration
// order, and the views are bound to the new data set.
Engine_settings::Engine_settings(const Engine_settings& o)
    : Base_settings(o),
      data_holder(math::make_shared_const_data_set(*o.data_holder)),
      full_view(math::make_shared_data_set_view(*o.full_view, *data_holder)),
      training_view(math::make_shared_data_set_view(*o.training_view, *data_holder)),
      validation_view(math::make_shared_data_set_view(*o.validation_view, *data_holder)),
      split_mask(o.split_mask),
      rows_without_values(o.rows_without_values),
      rows_left_out(o.rows_left_out) {
  // A copied view may still point at the source's context, which would dangle once the source is
  // destroyed.
  rebind_view_contexts(&o.context, &context);
}

Engine_settings::~Engine_settings() = default;

// Data set and views change hands together as pointers, so a view stays with the data set it was
// built over and no rows are copied.
void Engine_settings::exchange_engine(Engine_settings& o) noexcept {
  data_holder.swap(o.data_holder);
  full_view.swap(o.full_view);
  training_view.swap(o.training_view);
  validation_view.swap(o.validation_view);
  split_mask.swap(o.split_mask);
  std::swap(rows_without_values, o.rows_without_values);
  rows_left_out.swap(o.rows_left_out);
  // The Base parts, contexts included, were exchanged first.
  rebind_view_contexts(&o.context, &context);
  o.rebind_view_contexts(&context, &o.context);
}

// A view bound to some third context is left as it is, and null views are skipped.
void Engine_settings::rebind_view_contexts(const math::Context* from, const math::Context* to) noexcept {
  for (math::Data_set_view* view : {full_view.get(), training_view.get(), validation_view.get()}) {
    if (view != nullptr && view->context == from) view->context = to;
  }
}

void Engine_settings::apply_weight_expression() {}

void Engine_settings::update_normalization() { data_holder->compute_normalization(variable_options, context); }

// ---- Search_settings and Report_settings ----

Search_settings::Search_settings(const Base_settings& base) : Base_settings(base) {
  hv::add_resource_usage(hv::RESOURCE_SEARCH_SETTING_OBJECTS, 1);
}

// As the most derived class, this one must name Base_settings itself: the initialiser inside
// Engine_settings is ignored for a virtual base, and without this one the Base part would hold
// defaults.
Search_settings::Search_settings(const Search_settings& o) : Base_settings(o), Engine_settings(o) {
  hv::add_resource_usage(hv::RESOURCE_SEARCH_SETTING_OBJECTS, 1);
}

// Base and engine parts start as defaults, which the swaps then leave in the source. The count
// rises because a further object now exists; nothing is transferred.
Search_settings::Search_settings(Search_settings&& o) {
  exchange_base(o);
  exchange_engine(o);
  hv::add_resource_usage(hv::RESOURCE_SEARCH_SETTING_OBJECTS, 1);
}

Search_settings::~Search_settings() { hv::subtract_resource_usage(hv::RESOURCE_SEARCH_SETTING_OBJECTS, 1); }

Report_settings::Report_settings(const Base_settings& base) : Base_settings(base) {
  hv::add_resource_usage(hv::RESOURCE_REPORT_SETTING_OBJECTS, 1);
}

Report_settings::Report_settings(const Report_settings& o) : Base_settings(o), Engine_settings(o) {
  hv::add_resource_usage(hv::RESOURCE_REPORT_SETTING_OBJECTS, 1);
}

// The same order as in Search_settings: exchange_engine rebinds the views on the assumption that
// the contexts are already swapped.
Report_settings::Report_settings(Report_settings&& o) {
  exchange_base(o);
  exchange_engine(o);
  hv::add_resource_usage(hv::RESOURCE_REPORT_SETTING_OBJECTS, 1);
}

Report_settings::~Report_settings() { hv::subtract_resource_usage(hv::RESOURCE_REPORT_SETTING_OBJECTS, 1); }

// ---- Desktop_settings ----

Desktop_settings::Desktop_settings() = default;

Desktop_settings::Desktop_settings(const Desktop_settings& o)
    : Base_settings(o), Original_settings(o), Engine_settings(o) {}

// The masks and left-out rows of `o` are not taken over either, so the engine part must be rebuilt
// before this copy can evaluate anything.
Desktop_settings::Desktop_settings(const Desktop_settings& o, std::shared_ptr<math::Data_set> data)
    : Base_settings(o), Original_settings(o, std::move(data)), Engine_settings() {}

Desktop_settings::Desktop_settings(Desktop_settings&& o) {
  exchange_base(o);
  exchange_original(o);
  exchange_engine(o);
}

Desktop_settings::~Desktop_settings() = default;

std::shared_ptr<Desktop_settings> Desktop_settings::clone() const { return std::make_shared<Desktop_settings>(*this); }

void Desktop_settings::exchange(Desktop_settings& other) noexcept {
  exchange_base(other);
  exchange_original(other);
  exchange_engine(other);
}

// The relation is installed before the data are rebuilt, so if the rebuild throws, the new
// relation stays in place.
bool Desktop_settings::set_search_relation(math::Expression relation, bool refresh) {
  const bool result = Base_settings::set_search_relation(relation, refresh);
  update_effective_datasets(refresh);
  return result;
}

// The raw data come first because the engine's data are made from them. The flag is passed on as
// keep_normalization. When set_effective_datasets refuses data with more columns than variables,
// data_original has already been updated.
void Desktop_settings::update_effective_datasets(bool refresh) {
  Original_settings::update_effective_datasets(refresh);
  set_effective_datasets(*data_original, refresh);
}

// The context is fitted first, so that the data update works with the new operators.
void Desktop_settings::update_building_blocks(bool refresh) {
  fit_context_to_ops(refresh);
  update_effective_datasets(refresh);
}

// One override serves both bases, which each declare this function; without it a call on a
// Desktop_settings would be ambiguous.
void Desktop_settings::apply_weight_expression() { Original_settings::apply_weight_expression(); }

void Desktop_settings::update_normalization() { Original_settings::update_normalization(); }

std::shared_ptr<Original_settings> make_shared_original_settings() { return std::make_shared<Original_settings>(); }

// The argument is left as a usable default object, since the move constructor swaps rather than
// empties it.
std::shared_ptr<Desktop_settings> make_shared_desktop_settings_moved(Desktop_settings&& settings) {
  return std::make_shared<Desktop_settings>(std::move(settings));
}

}  // namespace evo
