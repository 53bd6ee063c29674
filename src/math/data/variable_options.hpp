#pragma once
// How one variable's data is prepared before a search sees it: smoothing, missing values,
// outliers, normalisation and a row filter. A plain record; the data views read it.
//
// Kept free of archive headers: the data views include it. The archive form is in
// evo/settings/options_archive.hpp.

#include <cstdint>
#include <string>

namespace evo {

struct Variable_options {
  bool smooth = false;
  double smooth_amount = 0.5;
  // Expression text of the coordinate the smoothing runs along; "<row>" is the row order.
  std::string smooth_along = "<row>";
  // Expression text of the smoothing weight; "<none>" weighs every point alike.
  std::string smooth_weight = "<none>";

  bool missing = false;
  // 0 drop the row, 1 interpolate, 2 none, 3 mean, 4 median, 5 zero, 6 previous row,
  // 8 keep missing; any other value leaves the value missing.
  std::int32_t missing_method = 0;
  // Whether a row without a value of this variable is left out (method 0).
  bool leaves_out_missing_rows() const { return missing && missing_method == 0; }

  bool outliers = false;
  // Rows further than this many inter-quartile ranges from the interquartile mean go.
  double outliers_factor = 2.0;

  bool normalized = false;
  // Expression texts the effective offset and scale are computed from.
  std::string normalized_offset = "<none>";
  std::string normalized_scale = "<none>";
  // What the views subtract and divide by.
  double normalized_offset_effective = 0.0;
  double normalized_scale_effective = 1.0;

  bool filter = false;
  // Only rows where this expression is above 0 are kept.
  std::string filter_expression = "1";

  // The record of a computed variable: nothing prepared, missing values kept as they are
  // (method 8).
  static Variable_options unprepared();

  // Smoothing, missing values, outliers and the filter off; the normalisation stays, so that
  // values keep the units the search saw.
  void disable_preparation();

  // The flags equal and, under each flag that is on, its parameters equal (two NaNs count as
  // equal). Parameters of a flag that is off do not count.
  bool operator==(const Variable_options& other) const;
};

// Over the five flags only, so records equal by == hash alike.
std::uint64_t hash_value(const Variable_options& options);

}  // namespace evo
