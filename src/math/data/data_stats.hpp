#pragma once
// The statistics record of one data column.

#include <cstdint>

namespace math {

// A value-initialised record is the default record: every field 0 except sd and iqr 1 and a
// numeric datatype, so that a column without statistics normalises and scales harmlessly.
struct Data_stats {
  static constexpr std::int32_t boolean_type = 1;  // only the values 0 and 1 occur
  static constexpr std::int32_t numeric_type = 2;

  double min = 0.0;
  double max = 0.0;
  double mean = 0.0;
  double median = 0.0;
  double sd = 1.0;
  double iqm = 0.0;
  double iqr = 1.0;
  double distinct = 0.0;  // counts held as doubles
  double nans = 0.0;
  double zeros = 0.0;
  std::int32_t datatype = numeric_type;

  bool operator==(const Data_stats&) const = default;
};

}  // namespace math
