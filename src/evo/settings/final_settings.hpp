#pragma once
// The final settings of a search or a report, built afresh from the user's settings each time.
//
// A search gets a private copy of the data with the row weights, the computed variables and
// the variable preparation written into it, and no weight option left to apply twice. A
// report shares the caller's data set, keeps its weights in the views and reads the
// relation in the variables' own units. Both take their history limits from the caller's
// data as given and pin them as the overrides, so that later view updates keep them. The
// caller's settings and data set are only read. Neither makes up a value the user did not
// choose to fill in: without a missing-value choice, a row where the relation reads no value
// is left out of both.

#include "evo/settings/settings.hpp"

#include <memory>

namespace evo {

std::shared_ptr<Search_settings> make_search_settings(const Base_settings& source,
                                                      std::shared_ptr<const math::Data_set> data, bool remove_unused);
// The settings a search of `source` runs on, over the source's own data, unused variables
// removed: what a local search session and a search server run on, and what the mark of the
// rows and values results were found on is taken from, so that the three cannot differ.
std::shared_ptr<Search_settings> make_search_settings(const Original_settings& source);
// The body of make_search_settings: searches on `data` (written), takes the history limits
// from `history_data`.
std::shared_ptr<Search_settings> make_search_settings_from(const Base_settings& source,
                                                           std::shared_ptr<math::Data_set> data,
                                                           std::shared_ptr<const math::Data_set> history_data,
                                                           bool remove_unused);
// The report leaves out the rows the search leaves out where a part of the relation has no
// value: found afresh, or as the caller found them on the same settings and data.
std::shared_ptr<Report_settings> make_report_settings(const Base_settings& source,
                                                      std::shared_ptr<const math::Data_set> data);
std::shared_ptr<Report_settings> make_report_settings(const Base_settings& source,
                                                      std::shared_ptr<const math::Data_set> data,
                                                      Rows_without_values left_out);
// The rows of `data` on which a part of the relation that the data alone give (a transformed
// target side such as log(y), an input expression such as 1/x) has no finite value, as the
// search computes it: after the variables' preparation and the rows it leaves out, past the
// first rows that lagged values need. The search built on the same settings and data leaves out
// exactly these rows (its rows_without_values), and so does every report.
Rows_without_values rows_without_values(const Base_settings& source, std::shared_ptr<const math::Data_set> data);
// The report settings that the results tab and every report read the user's search through:
// over the data as the sheet holds them, so that the normalisation's numbers are those of the
// stored values and a formula found on normalised variables is shown, copied and evaluated in
// the sheet's units. The prepared data set would give a normalised variable the numbers of its
// already normalised values (an offset near 0, a scale near 1), which rewrite nothing.
std::shared_ptr<Report_settings> make_sheet_report_settings(const Desktop_settings& settings);

// The two factories: the Base part copied, `data` installed, the history overrides pinned
// from `history_data`, the relation reinstalled, the context fitted to the ops and the
// normalisation computed on `data`.
std::shared_ptr<Search_settings> make_search_settings_object(const Base_settings& source,
                                                             std::shared_ptr<const math::Data_set> data,
                                                             std::shared_ptr<const math::Data_set> history_data,
                                                             bool fit_ops);
std::shared_ptr<Report_settings> make_report_settings_object(const Base_settings& source,
                                                             std::shared_ptr<const math::Data_set> data,
                                                             std::shared_ptr<const math::Data_set> history_data,
                                                             bool fit_ops);

// The final context and relation of a search, computed on data without rows.
struct Search_context {
  math::Context context;
  math::Expression relation;
};
Search_context make_search_context(const Base_settings& source, std::shared_ptr<const math::Data_set> data);

}  // namespace evo
