#pragma once
// The statistics record of one data column.

#include "utility/aligned_vector.hpp"

#include <cstdint>
#include <iosfwd>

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

  // True when both records have the same bytes in the binary stream's record form: a NaN
  // equals a NaN with the same bits, and 0.0 differs from -0.0.
  bool operator==(const Data_stats& other) const;

  // The 84-byte record of the binary data stream (little-endian; nans before distinct).
  void write_binary(std::ostream& os) const;
  // Reads a record written by a stream of `version`: min to iqr always, nans and distinct
  // from version 2, datatype from 3, zeros from 4; older fields keep their values. Throws
  // BinaryDeserializationException "unexpected end of stream" on a short read.
  void read_binary(std::istream& is, std::uint32_t version);

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// The statistics of one column, which the call owns, reorders and shrinks. Values that are
// not finite (NaN, the infinities) are counted and left out; a column without finite values
// gives the default record.
Data_stats compute_data_stats(hv::aligned_vector<double> column);

}  // namespace math
