#include "evo/settings/final_settings.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <utility>

namespace evo {
namespace {

template <class Settings>
std::shared_ptr<Settings> make_settings_object(const Base_settings& source, std::shared_ptr<const math::Data_set> data,
                                               std::shared_ptr<const math::Data_set> history_data, bool fit_ops) {
  std::shared_ptr<Settings> out(new Settings(source));
  out->set_data_set(std::move(data));

  std::int32_t offset = 0;
  std::int32_t nested_offset = 0;
  {
    // The limits the views of the caller's data would give, computed on a throw-away object.
    Settings probe(source);
    probe.set_data_set(std::move(history_data));
    probe.update_split_masks();
    probe.update_data_views(source.uses_history() || probe.uses_history());
    offset = std::max(probe.context.max_history_offset, 0);
    const std::int64_t depth = probe.search_relation.history_depth();
    nested_offset = static_cast<std::int32_t>(std::max<std::int64_t>(offset - depth, 0));
  }
  out->set_override_max_history_offset(offset);
  out->set_override_function_max_history_offset(nested_offset);

  out->Base_settings::set_search_relation(math::Expression(out->search_relation), true);
  out->fit_context_to_ops(fit_ops);
  out->update_normalization();
  return out;
}

// The search's settings up to their full view, nothing written yet: the weights, the split, the
// computed variables and the full view over `data` with the rows left out for missing values.
std::shared_ptr<Search_settings> search_settings_before_writing(const Base_settings& source,
                                                                const std::shared_ptr<math::Data_set>& data,
                                                                const std::shared_ptr<const math::Data_set>& history_data,
                                                                bool remove_unused) {
  std::shared_ptr<Search_settings> out = make_search_settings_object(source, data, history_data, true);
  out->apply_weight_expression_to_data(*data);
  out->update_split_masks();
  if (out->prepare_relation_data(remove_unused, 0, out->search_relation, *data)) {
    out->set_data_set(data);
    out->Base_settings::set_search_relation(math::Expression(out->search_relation), true);
    out->fit_context_to_ops(true);
  }
  out->leave_out_rows_without_values(out->variables_read_by(out->search_relation));
  out->full_view->set_variable_options(out->variable_options, &out->context, true, true);
  return out;
}

// The user's number of row r of series s: the row-number column where the data have one.
std::int64_t user_row_number(const Base_settings& source, const math::Data_set& original, std::size_t s, std::int32_t r) {
  const bool numbered = !source.context.variable_names.empty() && source.context.variable_names[0] == "<row>";
  if (numbered && s < original.series.size() && !original.series[s].x.empty() && r < original.series[s].x[0].size()) {
    const double number = original.series[s].x[0][r];
    if (std::isfinite(number) && number >= 1 && number < 9e15) return static_cast<std::int64_t>(number);
  }
  return std::int64_t(r) + 1;
}

// The position of the parenthesis that closes the one at `open`, or npos.
std::size_t closing(const std::string& text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return i;
  }
  return std::string::npos;
}

bool is_name_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

// A name, a number or a call: what needs no parentheses of its own in any place.
bool is_atom_or_call(const std::string& text) {
  std::size_t k = 0;
  while (k < text.size() && is_name_character(text[k])) ++k;
  if (k == 0) return false;
  return k == text.size() || (text[k] == '(' && closing(text, k) == text.size() - 1);
}

// A computed variable's name as the user typed the part: the name is the part's text in
// parentheses, and a part inside it that was computed first stands as its own name, so that
// log(delay(y, 1)) is named "(log((delay(y, 1))))". Parentheses around a name or a call are
// such a name's, never the printer's.
std::string typed_text(std::string text) {
  if (text.size() >= 2 && text.front() == '(' && closing(text, 0) == text.size() - 1)
    text = text.substr(1, text.size() - 2);
  std::size_t i = 0;
  while (i < text.size()) {
    // A call's own parenthesis follows its name.
    const bool group = text[i] == '(' && !(i > 0 && is_name_character(text[i - 1]));
    const std::size_t end = group ? closing(text, i) : std::string::npos;
    if (end != std::string::npos && is_atom_or_call(text.substr(i + 1, end - i - 1))) {
      // The same place again: the name inside may have parentheses of its own.
      text.erase(end, 1);
      text.erase(i, 1);
    } else {
      ++i;
    }
  }
  return text;
}

// Where the variables the search computes from the data alone, and reads, have no finite value
// on the rows the prepared full view keeps. The first rows that lagged values need are no such
// rows: the search starts after them whatever they hold ("not enough history").
Rows_without_values find_rows_without_values(const Search_settings& prepared, const Base_settings& source,
                                             const math::Data_set& original) {
  Rows_without_values found;
  const math::Data_set_view& view = *prepared.full_view;
  const std::vector<bool> read = prepared.variables_read_by(prepared.search_relation);
  const std::vector<std::string>& names = prepared.context.variable_names;
  const std::vector<std::string>& typed = source.context.variable_names;
  const std::int32_t start = std::max(prepared.override_max_history_offset(0), 0);
  std::vector<std::vector<bool>> left(original.series.size());
  for (std::size_t v = 0; v < read.size() && v < names.size(); ++v) {
    // A column of the user's data reads as missing where it has no value, handled above.
    if (!read[v] || std::find(typed.begin(), typed.end(), names[v]) != typed.end()) continue;
    Rows_without_values::Term term;
    term.text = typed_text(names[v]);
    for (std::size_t k = 0; k < view.series.size() && k < view.rows.size(); ++k) {
      const auto s = static_cast<std::size_t>(view.series[k]);
      if (s >= left.size()) continue;
      for (std::size_t j = static_cast<std::size_t>(start); j < view.rows[k].size(); ++j) {
        double x;
        view.get_value(static_cast<std::int32_t>(k), static_cast<std::int32_t>(j), static_cast<std::int32_t>(v), &x);
        if (std::isfinite(x)) continue;
        const std::int32_t r = view.rows[k][j];
        term.row_numbers.push_back(user_row_number(source, original, s, r));
        if (left[s].size() <= static_cast<std::size_t>(r)) left[s].resize(static_cast<std::size_t>(r) + 1, false);
        left[s][static_cast<std::size_t>(r)] = true;
      }
    }
    if (!term.row_numbers.empty()) found.terms.push_back(std::move(term));
  }
  if (found.terms.empty()) return found;
  found.rows.resize(left.size());
  for (std::size_t s = 0; s < left.size(); ++s) {
    for (std::size_t r = 0; r < left[s].size(); ++r) {
      if (!left[s][r]) continue;
      found.rows[s].push_back(static_cast<std::int32_t>(r));
      ++found.count;
    }
  }
  return found;
}

}  // namespace

std::shared_ptr<Search_settings> make_search_settings_object(const Base_settings& source,
                                                             std::shared_ptr<const math::Data_set> data,
                                                             std::shared_ptr<const math::Data_set> history_data,
                                                             bool fit_ops) {
  return make_settings_object<Search_settings>(source, std::move(data), std::move(history_data), fit_ops);
}

std::shared_ptr<Report_settings> make_report_settings_object(const Base_settings& source,
                                                             std::shared_ptr<const math::Data_set> data,
                                                             std::shared_ptr<const math::Data_set> history_data,
                                                             bool fit_ops) {
  return make_settings_object<Report_settings>(source, std::move(data), std::move(history_data), fit_ops);
}

std::shared_ptr<Search_settings> make_search_settings(const Base_settings& source,
                                                      std::shared_ptr<const math::Data_set> data, bool remove_unused) {
  std::shared_ptr<math::Data_set> copy = math::make_shared_data_set(*data);
  return make_search_settings_from(source, std::move(copy), std::move(data), remove_unused);
}

std::shared_ptr<Search_settings> make_search_settings(const Original_settings& source) {
  return make_search_settings(source, source.data_original, true);
}

std::shared_ptr<Search_settings> make_search_settings_from(const Base_settings& source,
                                                           std::shared_ptr<math::Data_set> data,
                                                           std::shared_ptr<const math::Data_set> history_data,
                                                           bool remove_unused) {
  std::shared_ptr<Search_settings> out = search_settings_before_writing(source, data, history_data, remove_unused);
  out->rows_without_values = find_rows_without_values(*out, source, *history_data);
  out->rows_left_out = out->rows_without_values.rows;
  out->leave_out_rows(*out->full_view);
  // The written copy holds none of those rows: nothing is left to leave out of its views.
  out->rows_left_out.clear();

  // The prepared values go into the private copy; the settings keep their own options, so
  // that solutions can still be read back in the variables' units.
  math::Context written_context = out->context;
  std::vector<Variable_options> written_options = out->variable_options;
  out->full_view->materialize(*data, written_context, written_options, &out->split_mask);

  data->prepared = true;
  data->build_float_mirror();
  for (math::Data_set_view* view : {out->full_view.get(), out->training_view.get(), out->validation_view.get()}) {
    view->rebuild();
  }
  // The weights are in the data now and must not be applied a second time.
  out->remove_weight_expression();
  out->update_data_views(source.uses_history() || out->uses_history());
  return out;
}

Rows_without_values rows_without_values(const Base_settings& source, std::shared_ptr<const math::Data_set> data) {
  std::shared_ptr<math::Data_set> copy = math::make_shared_data_set(*data);
  const std::shared_ptr<Search_settings> prepared = search_settings_before_writing(source, copy, data, true);
  return find_rows_without_values(*prepared, source, *data);
}

std::shared_ptr<Report_settings> make_report_settings(const Base_settings& source,
                                                      std::shared_ptr<const math::Data_set> data) {
  Rows_without_values left_out = rows_without_values(source, data);
  return make_report_settings(source, std::move(data), std::move(left_out));
}

std::shared_ptr<Report_settings> make_report_settings(const Base_settings& source,
                                                      std::shared_ptr<const math::Data_set> data,
                                                      Rows_without_values left_out) {
  std::shared_ptr<Report_settings> out = make_report_settings_object(source, data, data, false);
  out->update_split_masks();
  // The rows the search fits, no others: its data leave out the same rows.
  out->leave_out_rows_without_values(out->variables_read_by(out->search_relation));
  out->rows_without_values = std::move(left_out);
  out->rows_left_out = out->rows_without_values.rows;
  // Report views show the values in the variables' own units.
  for (math::Data_set_view* view : {out->full_view.get(), out->training_view.get(), out->validation_view.get()}) {
    view->set_variable_options(out->variable_options, &out->context, false, true);
  }
  out->leave_out_rows(*out->full_view);
  out->denormalize_search_relation();
  out->update_data_views(source.uses_history() || out->uses_history());
  for (math::Data_set_view* view : {out->full_view.get(), out->training_view.get(), out->validation_view.get()}) {
    out->apply_weight_expression_to_view(*view);
  }
  return out;
}

std::shared_ptr<Report_settings> make_sheet_report_settings(const Desktop_settings& settings) {
  return make_report_settings(settings, settings.data_original);
}

Search_context make_search_context(const Base_settings& source, std::shared_ptr<const math::Data_set> data) {
  auto skeleton = std::make_shared<math::Data_set>();
  skeleton->series.reserve(data->series.size());
  for (const math::Data_series& s : data->series) {
    skeleton->series.emplace_back(0, static_cast<int>(s.x.size()));
  }
  skeleton->x_stats = data->x_stats;
  skeleton->update_stats();
  std::shared_ptr<Search_settings> settings = make_search_settings_from(source, skeleton, std::move(data), true);
  return {settings->context, settings->search_relation};
}

}  // namespace evo
