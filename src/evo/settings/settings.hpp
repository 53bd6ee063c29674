#pragma once
// The settings of one search: the name, target relation, building blocks, error metric,
// per-variable preparation, optional options, seeds and engine sizes (the Base part), and the
// data a search runs on.
//
// Every class derives virtually from Base_settings, so an object of any class holds exactly
// one Base part; each most-derived constructor initialises it itself.
//   Original_settings  the user's data (data_original), as a project's search item edits it
//   Engine_settings    the prepared (effective) data, its three views and the split masks
//   Search_settings    the engine settings handed to a running search
//   Report_settings    the engine settings reports evaluate under
//   Desktop_settings   an Original_settings and an Engine_settings: the user's data and its
//                      prepared image side by side
//
// Settings carry no lock: one thread builds and edits them. A running search shares its
// Search_settings read-only among its threads, except that every thread adds to
// `evaluations`, which is atomic for that reason.

#include "evo/settings/function_options.hpp"
#include "evo/settings/option_tree.hpp"
#include "evo/settings/optional_settings.hpp"
#include "evo/settings/rows_without_values.hpp"
#include "math/data/variable_options.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hv {
class Spreadsheet_data;
}

namespace evo {

class Solution;
class Desktop_settings;
class Original_settings;

// The result of the split rule: how many positions train, how many validate (the two may
// overlap), and whether positions are dealt to rows at random.
struct Split_sizes {
  std::int32_t train_rows = 0;
  std::int32_t validation_rows = 0;
  bool shuffle = false;
};

class Base_settings {
 public:
  // ---- Members, in this order ----
  std::string name;
  // Options under dotted keys, reached through the typed accessors below.
  Option_tree optional_settings;
  // One record per input variable of `context`, in variable order.
  std::vector<Variable_options> variable_options;
  // Element k holds the building blocks of nested function f<k>.
  std::vector<Function_options> function_options;
  // Solution texts under their generated names ("custom_" and a number), byte-wise ordered.
  std::map<std::string, std::string> custom_solutions;
  std::int32_t next_custom_solution_id = 0;
  // Carried with the other members; nothing else reads or sets it.
  bool hidden = false;
  // Seed solutions: one list of equation texts per seed.
  std::vector<std::vector<std::string>> seed_strings;
  // The target relation, typically an equation such as y = f0(x, z); the empty node at first.
  math::Expression search_relation;
  // What the relation and every solution are parsed, printed and evaluated against.
  math::Context context;
  // Error metric identifier (0: mean absolute error).
  std::int32_t fitness_metric = 0;
  // Instruction count of every equation's register program.
  std::int32_t solution_ops = 32;
  // Data rows each fitness predictor samples.
  std::int32_t predictor_samples = 32;
  // Islands of a local search; the worker-thread count at construction.
  std::int32_t island_count = 0;
  // Data rows evaluated so far under these settings. Every search thread adds to it through
  // add_evaluations; the count is informative, so relaxed increments are enough. Padding keeps
  // every other member off its cache lines: every evaluation of every thread writes it, and the
  // members around it are read by all threads as often, so sharing a line with them would make
  // each add evict them from every other core. (Padding, not alignas: an over-aligned member of
  // this virtual base made copies of the settings crash with GCC 12.)
  std::array<std::byte, 128> evaluations_padding_before_{};
  std::atomic<std::int64_t> evaluations{0};
  std::array<std::byte, 128> evaluations_padding_after_{};
  // Copy of "solutions.max_num_variables_per_term" (0: no limit) for the solution generator.
  std::int64_t cached_max_num_variables_per_term = 0;
  // Whether the search fits the real constants of its candidates by nonlinear least squares
  // (evo/solution/constant_fit.hpp) besides the simplex. Not stored in settings files: every
  // search starts with it on.
  bool nonlinear_constant_fit = true;

  Base_settings& operator=(const Base_settings&) = delete;
  Base_settings& operator=(Base_settings&&) = delete;
  virtual ~Base_settings();

  void add_evaluations(std::int64_t rows) { evaluations.fetch_add(rows, std::memory_order_relaxed); }

  // The metric a search objective or island scores by: the chosen one, except that islands
  // 1, 5, 9, ... search on the mean absolute error (0) unless the metric is the implicit one
  // (10), so that some islands keep a plain error whatever the user picked.
  std::int32_t get_fitness_metric(std::int32_t objective) const;

  // ---- Building blocks ----
  // Rebuilds the operator lists and complexities of `context` and of its nested function
  // contexts from `function_options`; every function keeps at least one leaf (its Constant is
  // enabled when Constant, Integer Constant and Input Variable are all off). The top-level
  // list concatenates the functions' lists; the top-level complexities are the last
  // function's. The flag has no effect. Needs function_options and the nested contexts for
  // every one of context.num_functions functions.
  void fit_context_to_ops(bool refresh);
  void reset_function_options();
  void use_alternative_building_blocks();
  // In every function: operator `id` (below math::op::num_ops) enabled or not, and, when
  // `complexity` is not negative, given that complexity.
  void set_building_block(unsigned id, bool enabled, int complexity);

  // ---- Relation and variables ----
  // Whether the search needs rows before the current one: the relation holds a history
  // operator, a nested context lists one, or some function enables one.
  bool uses_history() const;
  bool relation_is_equation() const;
  std::string search_relation_text(const char* format) const;
  // The quick evaluation of the reports: for the first context.num_inputs variables nothing is
  // prepared and missing values are kept (method 8), not normalised either.
  void disable_data_preparation();
  void reset_variable_options();
  // Nothing made up for a variable without a missing-value choice: the rows where a variable
  // that `read` marks has no value are left out (method 0), and the other variables' missing
  // values stay missing (method 8) rather than read as the column's typical value. Variables
  // with a choice keep it.
  void leave_out_rows_without_values(const std::vector<bool>& read);
  // The inputs the expression reads, one flag per input of the context.
  std::vector<bool> variables_read_by(const math::Expression& expression) const;

  // ---- Custom solutions ----
  // Stores `text` under "custom_<next id>" and returns that name; ids are never reused.
  std::string add_custom_solution(const std::string& text);
  void remove_custom_solution(const std::string& name);
  std::vector<std::string> custom_solution_names() const;

  // ---- Optional options (optional_settings.cpp) ----
  std::string weight_expression() const;
  bool has_weight_expression() const;  // the key exists, its text empty or not
  // Whether the weight expression weighs the rows: it reads the row (a constant text, one that
  // does not parse and "<none>" weigh every row 1).
  bool weighs_rows() const;
  void set_weight_expression(const std::string& text);
  // Erases every "weight_expression" child of "target"; "target" itself stays.
  void remove_weight_expression();
  std::string training_selection_expression() const;
  void set_training_selection_expression(const std::string& text);
  std::string validation_selection_expression() const;
  void set_validation_selection_expression(const std::string& text);
  bool automatically_set_target() const;
  void set_automatically_set_target(bool on);
  bool final_form_simplified() const;
  void set_final_form_simplified(bool on);
  bool display_simplifications() const;
  void set_display_simplifications(bool on);
  bool expanding_simplifications() const;
  void set_expanding_simplifications(bool on);
  std::int32_t override_max_history_offset(std::int32_t fallback) const;
  void set_override_max_history_offset(std::int32_t value);
  std::int32_t override_function_max_history_offset(std::int32_t fallback) const;
  void set_override_function_max_history_offset(std::int32_t value);
  std::int32_t max_num_variables_per_term() const;
  // Also sets cached_max_num_variables_per_term.
  void set_max_num_variables_per_term(std::int32_t value);
  std::int32_t data_mode() const;
  void set_data_mode(std::int32_t value);
  std::int32_t data_custom_split_mode() const;
  void set_data_custom_split_mode(std::int32_t value);
  std::int32_t max_delays_per_variable() const;
  void set_max_delays_per_variable(std::int32_t value);
  double data_custom_train_fraction() const;
  void set_data_custom_train_fraction(double value);
  double data_custom_validation_fraction() const;
  void set_data_custom_validation_fraction(double value);
  double data_custom_history_fraction() const;
  void set_data_custom_history_fraction(double value);
  std::string search_id() const;
  void set_search_id(const std::string& text);
  std::string metadata() const;
  void set_metadata(const std::string& text);
  // A digest of the last box of data warnings a start showed for these settings, so that a
  // resumed search is not warned again of the same, also after the project is opened again.
  std::string data_warnings_shown() const;
  void set_data_warnings_shown(const std::string& text);

  // ---- Relation and variables (relation.cpp) ----
  // Installs `relation`: wrapped as 0 = relation when it is no equation or calls no function,
  // with a zero term 0*f<k>() for each earlier function it no longer calls; one nested
  // context (named after the call's arguments) and one building-block record per function.
  // True when the functions changed. The flag has no effect.
  bool set_search_relation(math::Expression relation, bool refresh);
  // The input variables "<row>" (raw 0) and `names` (raw 1, 2, ...), one options record each.
  void set_variables(const std::vector<std::string>& names);
  // Row weights of every series of `data` from "target.weight_expression": the value where it
  // is finite and above 0, else 0; 1 everywhere for a constant or unparsable text. Without
  // the key the weights are emptied, so no weights of an earlier search survive.
  void apply_weight_expression_to_data(math::Data_set& data) const;
  // The same over a view's rows; a row the view weighs 0 keeps 0. Nothing without the key.
  void apply_weight_expression_to_view(math::Data_set_view& view) const;

  // ---- Split and history limits (data_split.cpp) ----
  // The split rule for n rows under the data mode.
  Split_sizes compute_split_sizes(std::int32_t n) const;
  // The masks of every series: from the selection expressions when either is set, else the
  // split rule's sizes dealt by a generator in its fixed default state.
  std::vector<math::Data_set::Split_mask_series> compute_split_masks(const math::Data_set& data) const;
  // The history limits, from the shortest series' row count, into the context; the overrides
  // win when set.
  void compute_history_limits(bool with_history, std::int32_t min_rows, std::int32_t num_columns);

 protected:
  // Built only as the virtual base of a derived object.
  explicit Base_settings(std::string name = {});
  // A deep copy of every member.
  Base_settings(const Base_settings& other);

  // Exchanges every member with `other`'s.
  void exchange_base(Base_settings& other) noexcept;
  // A loaded project's settings hand their Base part to the Desktop_settings that replaces
  // them (project_file.cpp).
  friend std::shared_ptr<Desktop_settings> make_desktop_settings_from(Original_settings& loaded);

 private:
  std::string option_text(Option key) const;  // the empty text when absent
  bool option_bool(Option key) const;
  std::int32_t option_int(Option key, std::int32_t fallback) const;
  double option_double(Option key) const;
  void set_option_text(Option key, const std::string& text);
};

class Original_settings : public virtual Base_settings {
 public:
  // The user's data as taken from the spreadsheet.
  std::shared_ptr<math::Data_set> data_original;

  // The empty name, a new empty data set.
  Original_settings();
  // Base part copied; data_original a deep copy.
  Original_settings(const Original_settings& other);
  // Base part copied; `data` as data_original, shared: a copy made to be written out, which
  // may share one copy of the data with the other searches of its row.
  Original_settings(const Original_settings& other, std::shared_ptr<math::Data_set> data);
  // Starts as a default object and exchanges every member with `other`, which keeps the
  // defaults and stays usable.
  Original_settings(Original_settings&& other);
  ~Original_settings() override;

  // Installs the relation and sets the history limits.
  virtual bool set_search_relation(math::Expression relation, bool refresh);
  // After an edit: the data's statistics, the history limits, the row weights and the
  // normalisation; the flag is not used here.
  virtual void update_effective_datasets(bool refresh);
  // After the building blocks changed: the context, then the history limits.
  virtual void update_building_blocks(bool refresh);
  // The weight expression, applied to data_original.
  virtual void apply_weight_expression();
  // The effective offsets and scales from data_original.
  virtual void update_normalization();

  // The history limits from data_original's shortest series.
  void update_history_limits();

  // ---- Variables and default content (relation.cpp, example_data.cpp) ----
  // Variables "<row>" and the sheet's column names, their options, and data_original rebuilt
  // from the sheet with the row-number column; then update_effective_datasets(true).
  void set_variables_from_spreadsheet(const hv::Spreadsheet_data& sheet);
  // A fresh start on a sheet: the island count, the variables, the relation text installed.
  void reset_for_spreadsheet(const hv::Spreadsheet_data& sheet, const std::string& relation_text);
  // The example sheet, y = f(x) (or its classification form) and the default building blocks.
  void set_default_relation(int rows, unsigned columns, bool classification);
  static Original_settings create_default(int rows, unsigned columns, bool classification);

  // The archive form, XML and text (settings_archive.hpp; instantiated in
  // settings_archive.cpp). Loading checks what it read, then runs update_effective_datasets.
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 protected:
  void exchange_original(Original_settings& other) noexcept;
};

class Engine_settings : public virtual Base_settings {
 public:
  // The effective data set: the prepared private copy that a search or a report evaluates.
  std::shared_ptr<const math::Data_set> data_holder;
  // Views over data_holder: every row, the training rows, the validation rows.
  std::shared_ptr<math::Data_set_view> full_view;
  std::shared_ptr<math::Data_set_view> training_view;
  std::shared_ptr<math::Data_set_view> validation_view;
  // Per series, the training and validation bit masks of its rows.
  std::vector<math::Data_set::Split_mask_series> split_mask;
  // The rows the search leaves out where a part of the relation has no value, as found on the
  // user's data (final_settings.hpp): what the figures and the start's warnings say.
  Rows_without_values rows_without_values;
  // Per series of data_holder, the rows the training and validation views leave out at every
  // update for that reason (the full view loses them once, when the factory builds it). Empty
  // where the rows are gone from the data already, as in a search's written copy.
  std::vector<std::vector<std::int32_t>> rows_left_out;

  ~Engine_settings() override;

  // Nothing: the engine data are weighted when they are built.
  virtual void apply_weight_expression();
  // The effective offsets and scales from data_holder.
  virtual void update_normalization();

  // ---- Denormalisation (normalization.cpp) ----
  // Rewrites every read of a normalised variable x in `e` into (x - offset) / scale, leaving
  // out neutral parts; true when some read was of a normalised variable.
  bool denormalize_expression(math::Expression& e) const;
  // The relation in the data's units: for y = f(...) on a normalised y the right side becomes
  // f'(...) * scale + offset, with f' in the units of its own variables; any other relation
  // is denormalised whole. True when something was normalised.
  bool denormalize_search_relation();

  // Whether the solution that `text` describes (parsed into `solution`) reads a normalised
  // variable; false when the text does not parse.
  bool uses_normalized_variable(const std::string& text, Solution& solution) const;

  // ---- Data, split and views (data_split.cpp) ----
  // data_holder = data (shared), and three new views over it; the masks stay.
  void set_data_set(std::shared_ptr<const math::Data_set> data);
  // The masks of data_holder under the split rule.
  void update_split_masks();
  // The training and validation views from the masks (every row kept, weighted 0 outside its
  // part, when history is used outside data mode 1), then the history limits.
  void update_data_views(bool with_history);
  // Removes the rows of rows_left_out from `view`, which must be a view over data_holder.
  void leave_out_rows(math::Data_set_view& view) const;
  void update_data_views_for_report(const math::Expression& expression);
  // Rebuilds the effective data set and the views from raw data. Only a Desktop_settings
  // (std::bad_cast otherwise); std::runtime_error, before anything changes, when raw has more
  // columns than variables.
  void set_effective_datasets(const math::Data_set& raw, bool keep_normalization);
  // Adds the relation's computed variables to `data` (computed_mode 1: reuse existing ones
  // only) and, with remove_unused, drops the columns nothing needs; then the relation is
  // reinstalled. True when anything changed.
  bool prepare_relation_data(bool remove_unused, int computed_mode, math::Expression& relation, math::Data_set& data);
  // The same on a private copy of data_holder, which becomes the engine's data.
  bool prepare_data_copy(bool remove_unused, int computed_mode, math::Expression& relation);

 protected:
  // A new empty data set and three views over it; no masks.
  Engine_settings();
  // A deep copy of the data set, three views copied and bound to it, the masks copied.
  Engine_settings(const Engine_settings& other);

  void exchange_engine(Engine_settings& other) noexcept;

 private:
  // Views that parse their texts against `from` parse them against `to` instead: a view that
  // read another object's context must not outlive it or follow the wrong one.
  void rebind_view_contexts(const math::Context* from, const math::Context* to) noexcept;
};

class Search_settings : public Engine_settings {
 public:
  // Base part copied from `base`, a new engine part for the factory to fill.
  explicit Search_settings(const Base_settings& base);
  Search_settings(const Search_settings& other);
  Search_settings(Search_settings&& other);
  ~Search_settings() override;
};

class Report_settings : public Engine_settings {
 public:
  explicit Report_settings(const Base_settings& base);
  Report_settings(const Report_settings& other);
  Report_settings(Report_settings&& other);
  ~Report_settings() override;
};

class Desktop_settings : public Original_settings, public Engine_settings {
 public:
  // The empty name, two new empty data sets.
  Desktop_settings();
  // Nothing shared with `other`: both data sets copied, the views bound to the new copy.
  Desktop_settings(const Desktop_settings& other);
  // What a project file holds of `other`: the Base part copied and `data` as data_original;
  // the engine part new and empty, since no file holds it, so that a copy to be written out
  // costs no second copy of the data and no views.
  Desktop_settings(const Desktop_settings& other, std::shared_ptr<math::Data_set> data);
  // A default object whose every member is then exchanged with `other`'s.
  Desktop_settings(Desktop_settings&& other);
  ~Desktop_settings() override;
  // A shared deep copy, as the copy constructor makes it.
  std::shared_ptr<Desktop_settings> clone() const;
  // Exchanges every member with `other`'s, each keeping its own address, so that a copy
  // rebuilt elsewhere can take the place of the settings that every holder points to.
  void exchange(Desktop_settings& other) noexcept;

  bool set_search_relation(math::Expression relation, bool refresh) override;
  void update_effective_datasets(bool refresh) override;
  void update_building_blocks(bool refresh) override;
  // Both act on data_original, also when called through the Engine_settings interface.
  void apply_weight_expression() override;
  void update_normalization() override;

  // A private copy of `data` as the engine's data, then update_effective_datasets(true).
  void set_engine_data_set(const math::Data_set& data);

  // The same fields as an Original_settings, with no element of its own for the base.
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// One allocation for the object and its count.
std::shared_ptr<Original_settings> make_shared_original_settings();
// Turns a local, edited object into a shared one without copying its data again.
std::shared_ptr<Desktop_settings> make_shared_desktop_settings_moved(Desktop_settings&& settings);

}  // namespace evo
