#pragma once
// The archive form of search settings (XML in project files, text as the search protocol's
// settings payload). Include this where settings are archived: it carries the class
// versions and the export key that let a pointer to Original_settings carry a
// Desktop_settings. The bodies are instantiated once, in settings_archive.cpp, for the XML
// and text archives of utility/archive_io.hpp.
//
// Fields, the same in both forms and both classes: "name", "uuid", "parent_uuid" (two new
// UUIDs per save, checked and dropped on load), "optional_settings", "variable_options",
// "function_options", "seed_strings", "search_relation", "fitness_metric", "data_original",
// "context", "fitness_metric" again (the later value wins), "solution_ops",
// "predictor_samples", "island_count", "evaluations". Every class version loads with that
// list. Custom solutions and the hidden flag are not stored.
//
// Loading trusts nothing it read: before the settings prepare their data, the lists the
// context and the relation index are checked against each other (check_loaded_settings), and
// a failure raises hv::archive_error naming the search.

#include "evo/settings/settings.hpp"

#include <boost/serialization/export.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace evo {

// Upper bounds of the engine sizes a stored settings object may ask for; beyond them a file
// is taken as damaged, before any search allocates by them.
inline constexpr std::int32_t max_solution_ops = 4096;
inline constexpr std::int32_t max_predictor_samples = 1 << 20;
inline constexpr std::int32_t max_island_count = 1024;

// Raises hv::archive_error, naming the search, when the settings index outside their own
// lists: fewer function options or nested contexts than functions, fewer variable options
// than inputs, fewer than math::op::num_ops operator complexities, a context (nested ones
// included) with fewer names than inputs, a call of a function the context lacks or a
// negative variable index in the relation, or an engine size outside [0, its bound]
// (solution_ops at least 1). A relation reading a variable beyond the inputs is left to the
// project's target check, which resets it.
void check_loaded_settings(const Original_settings& settings);

// What makes a loaded context unusable, described as "<where> has ...": fewer function
// contexts than functions, fewer names than inputs or fewer operator complexities than
// operators, in it or in a nested context; the empty text when nothing does.
std::string context_fault(const math::Context& context, const std::string& where);
// What makes a loaded expression index outside `context`, described as "reads the variable
// ..." or "calls function ...": a negative variable (or, with within_inputs, one beyond the
// inputs), or a call of a function the context lacks; the empty text when nothing does.
std::string relation_fault(const math::Expression& e, const math::Context& context, bool within_inputs);

}  // namespace evo

BOOST_CLASS_VERSION(evo::Original_settings, 2)
BOOST_CLASS_VERSION(evo::Desktop_settings, 2)
BOOST_CLASS_EXPORT_KEY(evo::Desktop_settings)
