#pragma once
// One of the user's tables as the rest of the system sees it: a named cell table with the
// notes its import produced, counted in the process-wide resource counters (objects, and an
// estimate of their bytes).

#include "utility/sheet/csv_data.hpp"

#include <boost/serialization/version.hpp>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hv {

class Spreadsheet_data {
 public:
  // Messages for the user, in the order they were added: key -1 for the whole table, else a
  // column index.
  using Notes = std::map<int, std::vector<std::string>>;

  std::string name;
  CSV_data csv;  // row 0 descriptions, row 1 names, data from row 2

  explicit Spreadsheet_data(std::string name = {});
  // An unnamed table of `columns` columns of `rows` empty cells.
  Spreadsheet_data(int rows, int columns);
  Spreadsheet_data(const Spreadsheet_data& other);
  // The source is left empty with its recorded byte count; the new object records 0.
  Spreadsheet_data(Spreadsheet_data&& other);
  Spreadsheet_data& operator=(const Spreadsheet_data&) = delete;
  Spreadsheet_data& operator=(Spreadsheet_data&&) = delete;
  ~Spreadsheet_data();

  Notes& notes() { return *notes_; }
  const Notes& notes() const { return *notes_; }

  // The estimate last added to the byte counter for this object.
  std::uint64_t byte_count() const { return byte_count_; }
  // 96 + 8 per cell.
  std::uint64_t byte_estimate() const;
  void update_byte_count();
  void set_byte_count(std::uint64_t bytes);

  // The row-1 text of every column; empty when the table has fewer than two rows.
  std::vector<std::string> column_names() const;
  // The first column whose row-1 text is exactly `column_name`; -1 when none is.
  int find_column(const std::string& column_name) const;

  // The spreadsheet's own file: the compressed XML archive with the root element
  // "spreadsheet" (spreadsheet_archive.cpp). Saving returns true or throws; loading reads
  // gzip or plain XML and returns false when neither can be read.
  bool save_to_stream(std::ostream& out) const;
  bool load_from_stream(std::istream& in);

  // The archive form (XML and text): "name", then "csv". Older files (version 0) are read too.
  template <class Archive>
  void save(Archive& ar, unsigned int version) const;
  template <class Archive>
  void load(Archive& ar, unsigned int version);
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  std::unique_ptr<Notes> notes_;  // never null
  std::uint64_t byte_count_ = 0;
};

}  // namespace hv

BOOST_CLASS_VERSION(hv::Spreadsheet_data, 1)
BOOST_CLASS_VERSION(hv::CSV_data, 0)
