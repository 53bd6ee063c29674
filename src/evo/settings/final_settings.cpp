#include "evo/settings/final_settings.hpp"

#include <algorithm>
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
  std::shared_ptr<Search_settings> out = make_search_settings_object(source, data, std::move(history_data), true);
  out->apply_weight_expression_to_data(*data);
  out->update_split_masks();
  if (out->prepare_relation_data(remove_unused, 0, out->search_relation, *data)) {
    out->set_data_set(data);
    out->Base_settings::set_search_relation(math::Expression(out->search_relation), true);
    out->fit_context_to_ops(true);
  }

  // The prepared values go into the private copy; the settings keep their own options, so
  // that solutions can still be read back in the variables' units.
  out->leave_out_rows_without_values(out->variables_read_by(out->search_relation));
  math::Context written_context = out->context;
  std::vector<Variable_options> written_options = out->variable_options;
  out->full_view->set_variable_options(out->variable_options, &out->context, true, true);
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

std::shared_ptr<Report_settings> make_report_settings(const Base_settings& source,
                                                      std::shared_ptr<const math::Data_set> data) {
  std::shared_ptr<Report_settings> out = make_report_settings_object(source, data, data, false);
  out->update_split_masks();
  // The rows the search fits, no others: its data leave out the same rows.
  out->leave_out_rows_without_values(out->variables_read_by(out->search_relation));
  // Report views show the values in the variables' own units.
  for (math::Data_set_view* view : {out->full_view.get(), out->training_view.get(), out->validation_view.get()}) {
    view->set_variable_options(out->variable_options, &out->context, false, true);
  }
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
