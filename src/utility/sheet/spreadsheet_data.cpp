/*
 * Ties a table's share of the process-wide counters to its lifetime and finds columns by their
 * row-1 text. Each constructor counts one object and records no bytes; set_byte_count alone
 * changes the recorded bytes, and the destructor subtracts them. Changes to csv therefore stay
 * uncounted until update_byte_count runs.
 */
#include "utility/sheet/spreadsheet_data.hpp"

#include "utility/resource_usage.hpp"

#include <utility>

namespace hv {

Spreadsheet_data::Spreadsheet_data(std::string name)
    : name(std::move(name)), notes_(std::make_unique<Notes>()) {
  add_resource_usage(RESOURCE_SPREADSHEET_DATA_OBJECTS, 1);
}

Spreadsheet_data::Spreadsheet_data(int rows, int columns) : Spreadsheet_data(std::string()) {
  csv.resize(rows, columns);
}

Spreadsheet_data::Spreadsheet_data(const Spreadsheet_data& other)
    : name(other.name), csv(other.csv), notes_(std::make_unique<Notes>(*other.notes_)) {
  add_resource_usage(RESOURCE_SPREADSHEET_DATA_OBJECTS, 1);
}

// Delegating first counts this object and gives it its own Notes, so the swap leaves the source a
// non-null map.
Spreadsheet_data::Spreadsheet_data(Spreadsheet_data&& other) : Spreadsheet_data(std::string()) {
  name.swap(other.name);
  csv.swap(other.csv);
  notes_.swap(other.notes_);
}

Spreadsheet_data::~Spreadsheet_data() {
  subtract_resource_usage(RESOURCE_SPREADSHEET_DATA_OBJECTS, 1);
  subtract_resource_usage(RESOURCE_SPREADSHEET_DATA_BYTES, byte_count_);
}

std::uint64_t Spreadsheet_data::byte_estimate() const {
  // 10 rows by 3 columns give 96 + 8 * 30 = 336.
  return 96 + 8 * static_cast<std::uint64_t>(csv.column_count()) *
                  static_cast<std::uint64_t>(csv.row_count());
}

void Spreadsheet_data::update_byte_count() { set_byte_count(byte_estimate()); }

void Spreadsheet_data::set_byte_count(std::uint64_t bytes) {
  // The old share goes out first, so repeated calls replace it instead of adding up.
  subtract_resource_usage(RESOURCE_SPREADSHEET_DATA_BYTES, byte_count_);
  byte_count_ = bytes;
  add_resource_usage(RESOURCE_SPREADSHEET_DATA_BYTES, bytes);
}

std::vector<std::string> Spreadsheet_data::column_names() const {
  std::vector<std::string> names;
  if (csv.row_count() < 2) return names;
  names.reserve(csv.columns.size());
  for (const CSV_data::Column& column : csv.columns) names.push_back(cell_to_string(column[1]));
  return names;
}

int Spreadsheet_data::find_column(const std::string& column_name) const {
  // Guards the read of row 1 below.
  if (csv.row_count() < 2) return -1;
  std::string text;
  for (std::size_t c = 0; c < csv.columns.size(); ++c) {
    cell_to_string(csv.columns[c][1], text);
    if (text == column_name) return static_cast<int>(c);
  }
  return -1;
}

}  // namespace hv
