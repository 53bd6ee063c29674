#pragma once
// A data set: the columns of every variable, cut into series, with one statistics record per
// column and a hash text that names the current version of the content.

#include "math/data/data_series.hpp"
#include "math/data/data_stats.hpp"
#include "math/data/float_mirror.hpp"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace hv {
class Spreadsheet_data;
}

namespace evo {
struct Variable_options;
}

namespace math {

class Context;
class Data_set_view;
class Expression;

class Data_set {
 public:
  // Which rows of one series belong to the training and to the validation data.
  struct Split_mask_series {
    std::vector<bool> in_training;
    std::vector<bool> in_validation;

    template <class Archive>
    void serialize(Archive& ar, unsigned int version);
  };

  // The series, in row order of the source table. Every series has the same column count.
  std::vector<Data_series> series;
  // One record per variable (data column), in column order; may lag behind the columns
  // between statistics updates.
  std::vector<Data_stats> x_stats;
  // Names the current version of the content (36-character UUID text); keys the statistics
  // caches, so every change of values or statistics renews it.
  std::string hash;
  // Set once a view has written prepared values into this data set: views then deliver the
  // stored values as they are. Not archived.
  bool prepared = false;
  // Every stored column rounded to float, for the float evaluators; empty until
  // build_float_mirror(). Not archived, not copied.
  Float_mirror float_mirror;

  // No series, no statistics, not prepared, and a hash of its own.
  Data_set();
  // A deep copy carrying the source's hash and flag, without its float mirror; every buffer
  // gets a capacity equal to its source's size.
  Data_set(const Data_set&) = default;
  Data_set(Data_set&&) noexcept = default;
  Data_set& operator=(const Data_set&) = default;
  Data_set& operator=(Data_set&&) noexcept = default;

  // Replaces the hash by the text of a new random UUID.
  void new_hash();

  // Builds the float mirror of the columns as they are now: once the prepared values are in,
  // before evaluations start. A column replaced or resized afterwards is read from its doubles
  // again; values written into a column in place are not seen, so build it after the last write.
  void build_float_mirror() { float_mirror.build(series); }

  // The statistics of column i, or the shared default record when i is not a column with
  // statistics (a variable index from a file or a nested function may point anywhere).
  const Data_stats& column_stats(std::int32_t i) const;
  // The one process-wide default record, built once (thread-safe) and never destroyed.
  static const Data_stats& default_stats();

  // Rows over all series (the length of each series' first column).
  std::int32_t num_rows() const;

  // The statistics of every column of the first series' layout over all series, one future
  // task per column on the process-wide pool, collected in column order.
  std::vector<Data_stats> compute_stats() const;
  // A new hash first, then x_stats replaced by compute_stats().
  void update_stats();
  // Recomputes record i (which must exist) on the calling thread, then a new hash.
  void update_column_stats(std::int32_t i);

  // Rebuilds series and statistics from the table: every block of non-empty rows from row 2
  // on becomes one series; with row numbers, column 0 holds the table row index minus one.
  void assign_from_spreadsheet(const hv::Spreadsheet_data& table, bool with_row_numbers);

  // The binary data stream: header, then the body (gzip-compressed when the compression
  // switch is on).
  void write_binary(std::ostream& os) const;
  // Replaces series, statistics and hash by those read; throws BinaryDeserializationException
  // on a bad header or a short or damaged stream.
  void read_binary(std::istream& is);
  void write_binary_body(std::ostream& os) const;
  void read_binary_body(std::istream& is, std::uint32_t version);

  // The training and validation split (data_split.cpp). The first a rows (numbered over all
  // series) train and the last b validate, optionally shuffled by a generator seeded with 1,
  // so equal inputs give equal splits. One entry per series, one bit per row.
  std::vector<Split_mask_series> random_split_masks(std::int32_t a, std::int32_t b, bool shuffle) const;
  // Masks from selection expressions (either may be null), evaluated over every row with
  // missing values read as NaN: a row is selected where the value is above 0. With one
  // expression the other mask is its complement; with none every row trains. Evaluation
  // errors propagate.
  std::vector<Split_mask_series> split_masks_from_expressions(const Expression* training,
                                                              const Expression* validation,
                                                              const Context& context) const;
  // Gives both views (over this data set) the rows of their part of the split, or, keeping all
  // rows, every row with weight 0 outside the part. A missing entry or bit counts as clear.
  void fill_training_and_validation_views(Data_set_view& training, Data_set_view& validation,
                                          const std::vector<Split_mask_series>& split,
                                          bool keep_all_rows) const;

  // The effective offset and scale of every record with `normalized` set: its offset and scale
  // texts parsed against `context` and evaluated at the first row of the first series, where
  // whole-column statistics cover every row of this data set. A text that does not parse
  // stores NaN, and so do both numbers when there is no row (evo/settings/normalization.cpp).
  void compute_normalization(std::vector<evo::Variable_options>& options, const Context& context) const;

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

std::shared_ptr<Data_set> make_shared_data_set(const Data_set& source);
std::shared_ptr<const Data_set> make_shared_const_data_set(const Data_set& source);

// The data set over which constants are folded: one series without rows or columns, an
// empty hash and the prepared flag set, so that views over it hand out stored values.
Data_set make_empty_prepared_data_set();

}  // namespace math
