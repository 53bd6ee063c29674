/*
 * Exercises how settings objects are created, copied, moved and counted, and what their helpers do
 * to building blocks, relations, custom solutions and data preparation. The fill helpers put
 * recognisable non-default values into a source object, and the expect helpers then compare a copy
 * or a moved-to object with it. A moved-from object is held to the same expectations as a newly
 * built one, so those helpers also define what a move leaves behind. The engine checks rest on one
 * rule: the three views of an object refer to the data set in that object's own holder. The
 * counting test works with differences from readings taken at its start, so other settings objects
 * must not come or go while it runs.
 */
#include "evo/settings/settings.hpp"

#include "math/expr/op_catalog.hpp"
#include "settings_support.hpp"
#include "support/expression_builders.hpp"
#include "utility/system_info.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using evo::Base_settings;
using evo::Desktop_settings;
using evo::Engine_settings;
using evo::Original_settings;
using evo::Report_settings;
using evo::Search_settings;
using plx_test::resource_count;
namespace op = math::op;

// These categories overlap: a search or report object raises its own count and this general one,
// while desktop and original objects raise only the general one.
constexpr unsigned settings_category = hv::RESOURCE_SETTING_OBJECTS;
constexpr unsigned search_category = hv::RESOURCE_SEARCH_SETTING_OBJECTS;
constexpr unsigned report_category = hv::RESOURCE_REPORT_SETTING_OBJECTS;

// Every Base member away from its default.
void fill_base(Base_settings& s) {
  s.name = "search A";
  s.optional_settings.tree().put("target.data_mode", "2");
  s.optional_settings.tree().put("unknown.key", "kept");
  s.variable_options.resize(2);
  // Only the second of two records leaves its default, so a copy that kept the size but lost the
  // contents would be noticed.
  s.variable_options[1].normalized = true;
  s.function_options.resize(2);
  s.function_options[1].set_alternative_building_blocks();
  s.custom_solutions = {{"custom_0", "x + 1"}};
  s.next_custom_solution_id = 1;
  s.hidden = true;
  s.seed_strings = {{"x", "y*2"}};
  s.search_relation = plx_test::eq(plx_test::var(1), plx_test::call(0, {plx_test::var(0)}));
  s.context = plx_test::context_of({"<row>", "x"});
  s.context.num_functions = 2;
  // Two nested contexts match num_functions and the two function_options records above.
  s.context.function_context.resize(2);
  s.context.set_nest_depth_weight(0.5);
  s.fitness_metric = 7;
  s.solution_ops = 12;
  s.predictor_samples = 64;
  s.island_count = 3;
  // More than 32 bits can hold (2^32 is 4294967296), so a copy that passed the count through a
  // 32-bit integer would differ.
  s.evaluations = 123456789012;
  s.cached_max_num_variables_per_term = 4;
}

// The size checks are ASSERTs because the loops index both objects by the size of the first. A
// failed ASSERT leaves only this helper, so the calling test carries on after it.
void expect_same_base(const Base_settings& a, const Base_settings& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_TRUE(a.optional_settings.tree() == b.optional_settings.tree());
  ASSERT_EQ(a.variable_options.size(), b.variable_options.size());
  for (std::size_t i = 0; i < a.variable_options.size(); ++i) EXPECT_TRUE(a.variable_options[i] == b.variable_options[i]);
  ASSERT_EQ(a.function_options.size(), b.function_options.size());
  for (std::size_t k = 0; k < a.function_options.size(); ++k) {
    ASSERT_EQ(a.function_options[k].ops.size(), b.function_options[k].ops.size());
    // Blocks are compared by position, and position is the operator id, as the tests below index
    // ops by id.
    for (std::size_t j = 0; j < a.function_options[k].ops.size(); ++j) {
      EXPECT_EQ(a.function_options[k].ops[j].enabled, b.function_options[k].ops[j].enabled);
      EXPECT_EQ(a.function_options[k].ops[j].complexity, b.function_options[k].ops[j].complexity);
    }
  }
  EXPECT_EQ(a.custom_solutions, b.custom_solutions);
  EXPECT_EQ(a.next_custom_solution_id, b.next_custom_solution_id);
  EXPECT_EQ(a.hidden, b.hidden);
  EXPECT_EQ(a.seed_strings, b.seed_strings);
  EXPECT_EQ(a.search_relation, b.search_relation);
  EXPECT_TRUE(a.context == b.context);
  EXPECT_EQ(a.fitness_metric, b.fitness_metric);
  EXPECT_EQ(a.solution_ops, b.solution_ops);
  EXPECT_EQ(a.predictor_samples, b.predictor_samples);
  EXPECT_EQ(a.island_count, b.island_count);
  EXPECT_EQ(a.evaluations.load(), b.evaluations.load());
  EXPECT_EQ(a.cached_max_num_variables_per_term, b.cached_max_num_variables_per_term);
}

// Applied to moved-from objects too, so a move has to put each of these values back and not merely
// leave the object destructible.
void expect_default_base(const Base_settings& s) {
  EXPECT_EQ(s.name, "");
  EXPECT_TRUE(s.optional_settings.empty());
  EXPECT_TRUE(s.variable_options.empty());
  EXPECT_TRUE(s.function_options.empty());
  EXPECT_TRUE(s.custom_solutions.empty());
  EXPECT_EQ(s.next_custom_solution_id, 0);
  EXPECT_FALSE(s.hidden);
  EXPECT_TRUE(s.seed_strings.empty());
  EXPECT_EQ(s.search_relation.op.id, op::CONSTANT);
  // NaN compares unequal even to itself, so the placeholder relation needs isnan rather than
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(s.search_relation.op.real));
  EXPECT_TRUE(s.search_relation.args.empty());
  EXPECT_TRUE(s.context == math::Context());
  // One complexity for each operator id; a change in the number of operators changes this figure
  // here and in the fit_context_to_ops test.
  ASSERT_EQ(s.context.op_complexities.size(), 83u);
  for (double c : s.context.op_complexities) EXPECT_EQ(c, 1.0);
  EXPECT_EQ(s.fitness_metric, 0);
  EXPECT_EQ(s.solution_ops, 32);
  EXPECT_EQ(s.predictor_samples, 32);
  // This default depends on the machine, so it is compared with the same query and not with a
  // fixed number.
  EXPECT_EQ(s.island_count, hv::worker_thread_count());
  EXPECT_EQ(s.evaluations.load(), 0);
  EXPECT_EQ(s.cached_max_num_variables_per_term, 0);
}

// A data set with one series of two columns, distinguishable by `marker`.
math::Data_set marked_data(double marker) { return plx_test::columns_data_set({{marker, 2}, {3, 4}}); }

// An engine part holding data, three views over it and masks.
void fill_engine(Engine_settings& e, double marker) {
  auto data = std::make_shared<const math::Data_set>(marked_data(marker));
  // The holder and the views below refer to the same data set, which is the state
  // expect_engine_copied looks for again in the copy.
  e.data_holder = data;
  e.full_view = math::make_data_set_view(*data);
  e.training_view = math::make_data_set_view(*data);
  // Only the training view gets its own rows and weights. A copy that rebuilt its views from the
  // data alone would lose them and fail the comparison.
  e.training_view->set_rows({0}, {{1}}, {{0.5}});
  e.validation_view = math::make_data_set_view(*data);
  e.split_mask.resize(1);
  // The two masks are opposites, so a copy that swapped them would not pass.
  e.split_mask[0].in_training = {false, true};
  e.split_mask[0].in_validation = {true, false};
}

// The copy's engine part equals the source's and shares nothing with it.
void expect_engine_copied(const Engine_settings& copy, const Engine_settings& source) {
  // Stops here if the holder is shared, since the remaining checks only mean something for two
  // separate data sets.
  ASSERT_NE(copy.data_holder, source.data_holder);
  EXPECT_EQ(copy.data_holder->series[0].x[0][0], source.data_holder->series[0].x[0][0]);
  // Each copied view must be aimed at the copy's own data set; one still aimed at the source's
  // would tie the copy to the source's data.
  for (const auto* views : {&copy.full_view, &copy.training_view, &copy.validation_view}) {
    EXPECT_EQ((*views)->data_set, copy.data_holder.get());
  }
  EXPECT_NE(copy.full_view, source.full_view);
  EXPECT_EQ(copy.training_view->rows, source.training_view->rows);
  EXPECT_EQ(copy.training_view->weights, source.training_view->weights);
  ASSERT_EQ(copy.split_mask.size(), 1u);
  EXPECT_EQ(copy.split_mask[0].in_training, source.split_mask[0].in_training);
  EXPECT_EQ(copy.split_mask[0].in_validation, source.split_mask[0].in_validation);
}

void expect_new_engine(const Engine_settings& e) {
  // A new engine part has an empty data set and three views over it, not null pointers, so code
  // may follow these pointers before data is loaded.
  ASSERT_NE(e.data_holder, nullptr);
  EXPECT_TRUE(e.data_holder->series.empty());
  for (const auto* views : {&e.full_view, &e.training_view, &e.validation_view}) {
    ASSERT_NE(*views, nullptr);
    EXPECT_EQ((*views)->data_set, e.data_holder.get());
  }
  // The views are separate objects even while they cover the same empty data, so setting rows on
  // the training view leaves the other two alone.
  EXPECT_NE(e.full_view, e.training_view);
  EXPECT_NE(e.training_view, e.validation_view);
  EXPECT_TRUE(e.split_mask.empty());
}

TEST(Settings, new_objects_hold_the_default_base_part) {
  Original_settings original;
  expect_default_base(original);
  ASSERT_NE(original.data_original, nullptr);
  EXPECT_TRUE(original.data_original->series.empty());

  Desktop_settings desktop;
  expect_default_base(desktop);
  expect_new_engine(desktop);
  // The user's data and the engine's data are two data sets from the start, even though both are
  // empty. The casts reduce them to plain addresses for the comparison.
  EXPECT_NE(static_cast<const void*>(desktop.data_original.get()),
            static_cast<const void*>(desktop.data_holder.get()));
}

TEST(Settings, objects_are_counted_by_kind) {
  struct Counts {
    // These initialisers run whenever a Counts is constructed, so each new object is a fresh
    // reading of the three counters.
    std::uint64_t all = resource_count(settings_category);
    std::uint64_t search = resource_count(search_category);
    std::uint64_t report = resource_count(report_category);
  };
  const Counts before;
  // The arguments are differences from the first reading, not from the previous call.
  const auto expect_moved = [&](int all, int search, int report) {
    const Counts now;
    EXPECT_EQ(now.all, before.all + all);
    EXPECT_EQ(now.search, before.search + search);
    EXPECT_EQ(now.report, before.report + report);
  };
  {
    Desktop_settings desktop;
    expect_moved(1, 0, 0);
    {
      Search_settings search(desktop);
      expect_moved(2, 1, 0);
      Report_settings report(desktop);
      expect_moved(3, 1, 1);
      Search_settings search_copy(search);
      Search_settings search_moved(std::move(search_copy));
      Report_settings report_copy(report);
      // One desktop, three search and two report objects make 6. The moved-from search_copy still
      // counts, because a move does not end an object's life.
      expect_moved(6, 3, 2);
    }
    // Leaving the inner scope destroyed five objects, and each had to lower the same counters it
    // raised.
    expect_moved(1, 0, 0);
    Desktop_settings copy(desktop);
    Desktop_settings moved(std::move(copy));
    Original_settings original;
    Original_settings original_moved(std::move(original));
    // The desktop object, its copy, the object moved from that copy and the two original objects
    // make 5, and none of them touches the search or report counters.
    expect_moved(5, 0, 0);
  }
  expect_moved(0, 0, 0);
  {
    auto shared = evo::make_shared_original_settings();
    // The temporary is destroyed at the end of this statement, so only the two shared objects
    // remain and the next check expects 2.
    auto desktop = evo::make_shared_desktop_settings_moved(Desktop_settings());
    expect_moved(2, 0, 0);
  }
  expect_moved(0, 0, 0);
}

TEST(Settings, desktop_copy_shares_nothing_with_its_source) {
  Desktop_settings source;
  fill_base(source);
  *source.data_original = marked_data(7);
  // The engine data is marked 8 and the user data 7, so a copy that mixed up the two data sets
  // would show the wrong number.
  fill_engine(source, 8);

  Desktop_settings copy(source);
  expect_same_base(copy, source);
  ASSERT_NE(copy.data_original, source.data_original);
  EXPECT_EQ(copy.data_original->series[0].x[0][0], 7);
  expect_engine_copied(copy, source);

  // Writing to the copy and reading the source again proves the separation by effect, beyond the
  // pointers being different.
  copy.data_original->series[0].x[0][0] = 70;
  copy.search_relation = plx_test::c(1);
  EXPECT_EQ(source.data_original->series[0].x[0][0], 7);
  EXPECT_EQ(source.search_relation.op.id, op::EQUATION_EQUAL);
}

TEST(Settings, desktop_move_exchanges_every_member) {
  Desktop_settings source;
  fill_base(source);
  *source.data_original = marked_data(7);
  fill_engine(source, 8);
  // Taken before the move, because afterwards the source holds defaults and can no longer serve
  // for comparison.
  const Desktop_settings reference(source);
  // These extra shared pointers record identity: the move must hand over the very same objects,
  // not equal copies of them.
  const auto original_data = source.data_original;
  const auto holder = source.data_holder;
  const auto full = source.full_view;
  const auto training = source.training_view;
  const auto validation = source.validation_view;

  auto moved = evo::make_shared_desktop_settings_moved(std::move(source));
  expect_same_base(*moved, reference);
  EXPECT_EQ(moved->data_original, original_data);
  EXPECT_EQ(moved->data_holder, holder);
  EXPECT_EQ(moved->full_view, full);
  EXPECT_EQ(moved->training_view, training);
  EXPECT_EQ(moved->validation_view, validation);
  EXPECT_EQ(moved->split_mask.size(), 1u);

  // The source remains a usable object after the move, with default values and new empty data
  // instead of null pointers.
  expect_default_base(source);
  EXPECT_TRUE(source.data_original->series.empty());
  expect_new_engine(source);
}

// Views that read their owner's context read the new owner's after a copy or a move.
TEST(Settings, views_follow_their_owners_context) {
  Desktop_settings source;
  fill_base(source);
  fill_engine(source, 1);
  source.full_view->context = &source.context;
  source.validation_view->context = &source.context;
  const math::Context elsewhere;
  // The third view reads a context that belongs to no settings object, to separate pointers that
  // must be redirected from those that must be kept.
  source.training_view->context = &elsewhere;

  Desktop_settings copy(source);
  // A pointer to the source's own context becomes a pointer to the copy's. Left unchanged, it
  // would dangle once the source was destroyed.
  EXPECT_EQ(copy.full_view->context, &copy.context);
  EXPECT_EQ(copy.validation_view->context, &copy.context);
  // A context outside the owner is not redirected, so it must outlive every view that reads it.
  EXPECT_EQ(copy.training_view->context, &elsewhere);
  EXPECT_EQ(source.full_view->context, &source.context);

  Desktop_settings moved(std::move(copy));
  EXPECT_EQ(moved.full_view->context, &moved.context);
  EXPECT_EQ(moved.validation_view->context, &moved.context);
  EXPECT_EQ(moved.training_view->context, &elsewhere);
  // The moved-from object gets new views that read no context at all, so they do not point into
  // either object.
  EXPECT_EQ(copy.full_view->context, nullptr);

  // The same rule is checked for an engine kind, here with the move first and then a copy of the
  // moved-to object.
  Search_settings search(source);
  fill_engine(search, 2);
  search.full_view->context = &search.context;
  Search_settings search_moved(std::move(search));
  EXPECT_EQ(search_moved.full_view->context, &search_moved.context);
  Search_settings search_copy(search_moved);
  EXPECT_EQ(search_copy.full_view->context, &search_copy.context);
}

TEST(Settings, original_copy_and_move) {
  Original_settings source;
  fill_base(source);
  *source.data_original = marked_data(5);

  Original_settings copy(source);
  expect_same_base(copy, source);
  ASSERT_NE(copy.data_original, source.data_original);
  EXPECT_EQ(copy.data_original->series[0].x[0][0], 5);

  const auto data = source.data_original;
  Original_settings moved(std::move(source));
  // The copy made before the move stands in for the source, which has been reset by now.
  expect_same_base(moved, copy);
  EXPECT_EQ(moved.data_original, data);
  expect_default_base(source);
  ASSERT_NE(source.data_original, nullptr);
  EXPECT_TRUE(source.data_original->series.empty());
}

TEST(Settings, engine_settings_copy_their_base_and_start_with_empty_data) {
  Desktop_settings desktop;
  fill_base(desktop);
  fill_engine(desktop, 9);

  Search_settings search(desktop);
  expect_same_base(search, desktop);
  // Building an engine kind from a desktop object takes the base part only: the data marked 9 does
  // not come along, and the caller must supply data afterwards.
  expect_new_engine(search);

  Report_settings report(desktop);
  expect_same_base(report, desktop);
  expect_new_engine(report);

  fill_engine(search, 4);
  Search_settings search_copy(search);
  expect_same_base(search_copy, search);
  expect_engine_copied(search_copy, search);
  // Kept so that the check after the move can tell a handed-over data set from a copied one.
  const auto holder = search.data_holder;
  Search_settings search_moved(std::move(search));
  expect_same_base(search_moved, search_copy);
  EXPECT_EQ(search_moved.data_holder, holder);
  expect_default_base(search);
  expect_new_engine(search);

  fill_engine(report, 3);
  Report_settings report_copy(report);
  expect_same_base(report_copy, report);
  expect_engine_copied(report_copy, report);
  Report_settings report_moved(std::move(report));
  expect_same_base(report_moved, report_copy);
  expect_default_base(report);
}

TEST(Settings, fit_context_to_ops_follows_the_building_blocks) {
  Desktop_settings s;
  s.context.num_functions = 2;
  s.context.function_context.resize(2);
  // Both complexity lists start with a wrong length, 90 here and 40 below, and the call must bring
  // each to 83.
  s.context.op_complexities.resize(90, 7.0);
  s.context.function_context[1].op_complexities.resize(40);
  s.function_options.resize(2);
  s.function_options[0].clear_building_blocks();
  s.function_options[0].ops[op::ADD] = {true, 2.5};
  s.function_options[0].ops[op::SQRT] = {true, 6.0};
  // Only the complexity changes; Square root stays disabled in function 1. It is therefore missing
  // from the second list below, yet its 9.0 still reaches the complexities.
  s.function_options[1].ops[op::SQRT].complexity = 9.0;

  s.fit_context_to_ops(true);

  // Function 0 had no leaf: its Constant is enabled.
  EXPECT_TRUE(s.function_options[0].ops[op::CONSTANT].enabled);
  const std::vector<op::OP_ID> first = {op::CONSTANT, op::ADD, op::SQRT};
  const std::vector<op::OP_ID> second = {op::CONSTANT, op::INPUT_VARIABLE, op::ADD, op::SUBTRACT,
                                         op::MULTIPLY, op::DIVIDE,         op::SIN, op::COS};
  EXPECT_EQ(s.context.function_context[0].ops, first);
  EXPECT_EQ(s.context.function_context[1].ops, second);
  // The top-level list is the functions' lists joined in order with repeats kept: 3 + 8 = 11
  // entries, with Constant also present twice.
  std::vector<op::OP_ID> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(s.context.ops, both);  // Addition appears twice

  ASSERT_EQ(s.context.op_complexities.size(), 83u);
  ASSERT_EQ(s.context.function_context[1].op_complexities.size(), 83u);
  EXPECT_EQ(s.context.function_context[0].op_complexities[op::ADD], 2.5);
  EXPECT_EQ(s.context.function_context[0].op_complexities[op::SQRT], 6.0);
  EXPECT_EQ(s.context.function_context[1].op_complexities[op::ADD], 1.0);
  // The top level has the last function's complexities.
  EXPECT_EQ(s.context.op_complexities[op::SQRT], 9.0);
  EXPECT_EQ(s.context.op_complexities[op::ADD], 1.0);
  // Function 1 never set a complexity for Sine, so this is the default of its building block.
  EXPECT_EQ(s.context.op_complexities[op::SIN], 3.0);

  // Without functions only the top level is reset.
  Desktop_settings none;
  none.context.ops = {op::ADD};
  none.context.op_complexities.resize(90, 2.0);
  none.fit_context_to_ops(false);
  // With no functions to collect from, the old Addition entry is dropped rather than kept.
  EXPECT_TRUE(none.context.ops.empty());
  EXPECT_EQ(none.context.op_complexities.size(), 83u);
}

TEST(Settings, uses_history_from_relation_nested_contexts_or_building_blocks) {
  Desktop_settings s;
  EXPECT_FALSE(s.uses_history());

  s.search_relation = plx_test::eq(plx_test::var(0), plx_test::var_history(op::DELAYED_VARIABLE, 1, 2));
  EXPECT_TRUE(s.uses_history());
  // Takes the history out of the relation again, so that the next checks depend on the contexts
  // alone.
  s.search_relation = plx_test::var(0);

  // Only nested lists count, searched through their own nested contexts.
  s.context.ops = {op::DELAY};
  EXPECT_FALSE(s.uses_history());
  s.context.function_context.resize(1);
  s.context.function_context[0].function_context.resize(1);
  // Two levels down, and not first in its list, so the search has to descend and look past the
  // first operator.
  s.context.function_context[0].function_context[0].ops = {op::ADD, op::SMM};
  EXPECT_TRUE(s.uses_history());
  s.context.function_context[0].function_context[0].ops = {op::ADD};
  EXPECT_FALSE(s.uses_history());

  // A building block that merely enables Delay.
  s.function_options.resize(1);
  // The default building blocks enable no operator that needs history, so adding a function does
  // not change the answer by itself.
  EXPECT_FALSE(s.uses_history());
  s.function_options[0].ops[op::DELAY].enabled = true;
  EXPECT_TRUE(s.uses_history());
}

TEST(Settings, building_block_presets_and_single_blocks) {
  Desktop_settings s;
  s.function_options.resize(2);
  // A negative complexity asks for the block's own default, which is 4.0 for Square root.
  s.set_building_block(op::SQRT, true, -1);
  for (const auto& f : s.function_options) {
    EXPECT_TRUE(f.ops[op::SQRT].enabled);
    EXPECT_EQ(f.ops[op::SQRT].complexity, 4.0);
  }
  // Zero is taken literally, unlike -1: the complexity becomes 0.0 and not the default.
  s.set_building_block(op::SIN, false, 0);
  for (const auto& f : s.function_options) {
    EXPECT_FALSE(f.ops[op::SIN].enabled);
    EXPECT_EQ(f.ops[op::SIN].complexity, 0.0);
  }
  s.use_alternative_building_blocks();
  for (const auto& f : s.function_options) EXPECT_TRUE(f.ops[op::LOG].enabled);
  // The reset undoes both the alternative preset and the earlier single change, so Sine is enabled
  // again.
  s.reset_function_options();
  for (const auto& f : s.function_options) {
    EXPECT_FALSE(f.ops[op::LOG].enabled);
    EXPECT_TRUE(f.ops[op::SIN].enabled);
  }
}

TEST(Settings, relation_queries) {
  Desktop_settings s;
  // A new object's relation is the NaN constant, which has no sides and so is no equation.
  EXPECT_FALSE(s.relation_is_equation());
  s.context = plx_test::context_of({"x", "y"});
  s.search_relation = plx_test::eq(plx_test::var(1), plx_test::add(plx_test::var(0), plx_test::c(0.5)));
  EXPECT_TRUE(s.relation_is_equation());
  EXPECT_EQ(s.search_relation_text("%.15g"), "y = x + 0.5");
  // The operator is still equality but one side is gone, so the query has to look at the arguments
  // as well as the operator.
  s.search_relation.args.pop_back();
  EXPECT_FALSE(s.relation_is_equation());
}

TEST(Settings, custom_solution_names_are_never_reused) {
  Desktop_settings s;
  EXPECT_EQ(s.add_custom_solution("x"), "custom_0");
  EXPECT_EQ(s.add_custom_solution("y"), "custom_1");
  s.remove_custom_solution("custom_0");
  // Removing a name that does not exist changes nothing and is not an error.
  s.remove_custom_solution("custom_9");
  // custom_0 is free again, but numbers come from next_custom_solution_id and not from the gaps,
  // so the third solution gets 2.
  EXPECT_EQ(s.add_custom_solution("z"), "custom_2");
  s.next_custom_solution_id = 10;
  s.add_custom_solution("w");
  // Names come in text order, not numeric order: custom_10 precedes custom_2 because '1' sorts
  // before '2'.
  EXPECT_EQ(s.custom_solution_names(), (std::vector<std::string>{"custom_1", "custom_10", "custom_2"}));
  EXPECT_EQ(s.custom_solutions.at("custom_10"), "w");
  s.next_custom_solution_id = -3;
  // The counter is written into the name as it stands, minus sign included.
  EXPECT_EQ(s.add_custom_solution("v"), "custom_-3");
  s.next_custom_solution_id = std::numeric_limits<std::int32_t>::max();
  s.add_custom_solution("u");
  // The counter wraps from 2147483647 to -2147483648. The step must not be a plain signed
  // increment, whose overflow is undefined in C++.
  EXPECT_EQ(s.next_custom_solution_id, std::numeric_limits<std::int32_t>::min());
}

TEST(Settings, data_preparation_switches) {
  Desktop_settings s;
  evo::Variable_options prepared;
  prepared.smooth = prepared.filter = prepared.outliers = prepared.normalized = true;
  prepared.normalized_offset = "mean(x)";
  s.variable_options.assign(3, prepared);
  // Two inputs against three records, so the last record lies outside the range the call may
  // change.
  s.context.num_inputs = 2;
  s.disable_data_preparation();
  for (int i = 0; i < 2; ++i) {
    const evo::Variable_options& v = s.variable_options[i];
    EXPECT_FALSE(v.smooth || v.filter || v.outliers || v.normalized);
    // The handling of missing values is switched on while the other steps go off, and the formula
    // text for the offset is kept.
    EXPECT_TRUE(v.missing);
    EXPECT_EQ(v.missing_method, 8);
    EXPECT_EQ(v.normalized_offset, "mean(x)");
  }
  EXPECT_TRUE(s.variable_options[2] == prepared);

  s.reset_variable_options();
  ASSERT_EQ(s.variable_options.size(), 3u);
  for (const auto& v : s.variable_options) EXPECT_TRUE(v == evo::Variable_options());

  s.context.num_inputs = 5;  // more inputs than records
  s.disable_data_preparation();
  // The loop has to stop at the smaller of the two counts: with 5 inputs and 3 records it neither
  // reads past the end nor adds records.
  EXPECT_EQ(s.variable_options.size(), 3u);
}

TEST(Settings, evaluations_count_every_increment_from_many_threads) {
  // The braces matter: with parentheses this line would declare a function instead of an object.
  Search_settings s{Desktop_settings()};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&s] {
      // Eight threads add one a million times each. An increment that was not atomic would lose
      // some of them and end below 8000000.
      for (int i = 0; i < 1000000; ++i) s.add_evaluations(1);
    });
  }
  // All threads must finish before the count is read and before s, which they hold by reference,
  // is destroyed.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(s.evaluations.load(), 8000000);
  Search_settings copy(s);
  EXPECT_EQ(copy.evaluations.load(), 8000000);
}

TEST(Settings, normalisation_reads_the_data_of_the_object_kind) {
  const auto normalized_x = [] {
    evo::Variable_options o;
    o.normalized = true;
    o.normalized_offset = "mean(x)";
    o.normalized_scale = "x";
    return o;
  };
  Desktop_settings desktop;
  desktop.context = plx_test::context_of({"x"});
  desktop.variable_options = {normalized_x()};
  *desktop.data_original = plx_test::columns_data_set({{1, 3}});
  // Ten times the user's values, so the results reveal which data set was read.
  desktop.data_holder = std::make_shared<const math::Data_set>(plx_test::columns_data_set({{10, 30}}));

  // Through the engine interface a desktop object still normalises its user data.
  static_cast<Engine_settings&>(desktop).update_normalization();
  // The mean of 1 and 3 is 2; reading the engine's 10 and 30 would have given 20.
  EXPECT_EQ(desktop.variable_options[0].normalized_offset_effective, 2.0);
  EXPECT_EQ(desktop.variable_options[0].normalized_scale_effective, 1.0);

  Search_settings search(desktop);
  // A search object built from a desktop object starts with empty data, so it must be given some
  // before normalisation can use it.
  search.data_holder = desktop.data_holder;
  static_cast<Engine_settings&>(search).update_normalization();
  // The same formulas now read the held data: the mean of 10 and 30 is 20.
  EXPECT_EQ(search.variable_options[0].normalized_offset_effective, 20.0);
  EXPECT_EQ(search.variable_options[0].normalized_scale_effective, 10.0);

  // The engine kinds have no weight step of their own.
  search.apply_weight_expression();
}

}  // namespace
