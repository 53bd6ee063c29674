#pragma once
// One series of consecutive rows of a data set: optional row weights and one column per
// variable, in counted aligned storage.

#include "utility/aligned_vector.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace math {

struct Data_series {
  // Row weights; empty when the series has none (views then weigh every row 1), else one
  // weight per row.
  hv::aligned_vector<double> w;
  // One column per variable, in variable order; all of the series' row count long.
  std::vector<hv::aligned_vector<double>> x;

  Data_series() = default;
  // No weights and `columns` columns of `rows` values each (negative counts give none).
  Data_series(int rows, int columns);
  // Copies every buffer with a capacity equal to its source's size.
  Data_series(const Data_series&) = default;
  Data_series(Data_series&&) noexcept = default;
  Data_series& operator=(const Data_series&) = default;
  Data_series& operator=(Data_series&&) noexcept = default;
  // Members go in reverse order: the columns (first to last), then the weights.
  ~Data_series() = default;

  // The series record of the binary data stream: W, the weights, C, then each column as its
  // row count R and R values.
  void write_binary(std::ostream& os) const;
  // Reads a series record; counts of 2^31 or more are rejected, and storage grows only as
  // values arrive. Throws BinaryDeserializationException on a short or damaged stream, with
  // what was read so far kept.
  void read_binary(std::istream& is);

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// 32 bytes per buffer, weights first, then every column: the SHA-256 digest of a non-empty
// buffer's bytes as they lie in memory, or 32 '?' for an empty one.
std::string digest_text(const Data_series& series);
// The texts of every series, concatenated.
std::string digest_text(const std::vector<Data_series>& series);

}  // namespace math
