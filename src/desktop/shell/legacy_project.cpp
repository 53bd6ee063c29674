/*
 * Reads a project file of the earlier generation, turns its data into sheet text, keeps a front of
 * its solutions and can write such a file again. readLegacyProject takes the archive first, then
 * rebuilds the binary data table from the archive's columns and searches the rest of the file for
 * those bytes, because the user's labels follow the table. Labels replace the archive's names only
 * when there is one for each column. Reader and writer share legacyBinaryTable and the order of
 * items in LegacyArchive, so a change to either affects both directions.
 */
#include "desktop/shell/legacy_project.hpp"

#include "utility/archive_collection.hpp"
#include "utility/archive_io.hpp"

#include <boost/serialization/string.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

namespace {

// Each column is itself a vector of reals, loaded without trusting its count either.
struct ColumnItems {
  template <class Archive>
  static void save(Archive& ar, const std::vector<double>& column) {
    // Saving uses Boost's own vector layout while loading goes through hv::archived_vector, so the
    // two must agree on the layout of a column.
    ar << boost::serialization::make_nvp("item", column);
  }
  template <class Archive>
  static void load(Archive& ar, std::vector<double>& column) {
    auto items = hv::archived_vector(column);
    ar >> boost::serialization::make_nvp("item", items);
  }
};

// The six items of the archive, in their order.
struct LegacyArchive {
  std::vector<std::vector<double>> columns;
  std::vector<std::string> names;
  // This list and the number below carry nothing onward, but a text archive is read in sequence:
  // without them the target and the solutions would be read from the wrong place.
  std::vector<std::string> unused_texts;
  std::string target;
  int unused_number = 0;
  std::vector<std::string> solutions;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    if constexpr (Archive::is_saving::value) {
      ar & columns & names & unused_texts & target & unused_number & solutions;
    } else {
      // The wrappers refer to the members and fill them in place. The order must match the saving
      // branch item for item.
      auto c = hv::archived_vector<ColumnItems>(columns);
      auto n = hv::archived_vector(names);
      auto u = hv::archived_vector(unused_texts);
      auto s = hv::archived_vector(solutions);
      ar & c & n & u & target & unused_number & s;
    }
  }
};

}  // namespace

// The earlier generation wrote the six items one after another at the top of the archive, so
// the record that gathers them writes no class information of its own.
BOOST_CLASS_IMPLEMENTATION(LegacyArchive, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(LegacyArchive, boost::serialization::track_never)

namespace {

// The offset is 64-bit so that sums of sizes from the file cannot wrap before this check. In 10
// bytes, offset 6 is the last that reads; offset 7 returns false and leaves the value untouched.
// Putting the bytes together by shifts gives the same number on any machine.
bool read32(std::string_view bytes, std::int64_t at, std::int32_t& value) {
  if (at < 0 || at + 4 > static_cast<std::int64_t>(bytes.size())) return false;
  unsigned char b[4];
  std::memcpy(b, bytes.data() + at, 4);
  const std::uint32_t u = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                          std::uint32_t(b[3]) << 24;
  value = static_cast<std::int32_t>(u);
  return true;
}

void put32(std::string& out, std::uint32_t u) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

// The first column alone sets the row count; code that walks the rows must allow for shorter
// columns.
std::size_t rowCount(const std::vector<std::vector<double>>& columns) {
  return columns.empty() ? 0 : columns.front().size();
}

// NaN last: a NaN is worse than any number and equal to another NaN.
bool noWorse(double a, double b) {
  // Testing b first makes two NaNs no worse than each other. With the tests swapped, a NaN would
  // count as worse than another NaN.
  if (std::isnan(b)) return true;
  if (std::isnan(a)) return false;
  return a <= b;
}

// Both measures must hold, so two items can each fail against the other: (1, 5) and (2, 3) do, and
// both may stay on a front.
bool noWorse(const LegacyFrontItem& a, const LegacyFrontItem& b) {
  return noWorse(a.error, b.error) && noWorse(a.complexity, b.complexity);
}

}  // namespace

bool readLegacyVersion(std::string_view file, std::int32_t& version) { return read32(file, 0, version); }

LegacyProject readLegacyProject(std::string_view file) {
  std::int32_t size = 0;
  if (!read32(file, 4, size)) throw LegacyProjectError("the file ends before the archive's size");
  if (size < 0) throw LegacyProjectError("the archive's size is negative");
  // The version and the size take the first 8 bytes, so an archive of 100 bytes ends at 108. The
  // sum is made in 64 bits because a size near the int32 limit would overflow.
  const std::int64_t archiveEnd = 8 + static_cast<std::int64_t>(size);
  if (archiveEnd > static_cast<std::int64_t>(file.size()))
    throw LegacyProjectError("the archive's size runs past the end of the file");

  LegacyArchive archive;
  try {
    hv::load_text_archive(file.substr(8, static_cast<std::size_t>(size)), archive);
  } catch (const std::exception& e) {
    // Whatever standard exception the archive code throws becomes the one error type that callers
    // have to handle.
    throw LegacyProjectError(std::string("the archive does not read: ") + e.what());
  }
  LegacyProject project;
  project.columns = std::move(archive.columns);
  project.names = std::move(archive.names);
  project.target = std::move(archive.target);
  project.solutions = std::move(archive.solutions);

  const std::string_view section = file.substr(static_cast<std::size_t>(archiveEnd));
  // The table's position is found by content: these bytes must match the file's exactly, counts
  // and rounding to 32 bits included. If they are not found, the names from the archive stay.
  const std::string table = legacyBinaryTable(project.columns);
  const auto found = std::search(section.begin(), section.end(),
                                 std::boyer_moore_searcher(table.begin(), table.end()));
  if (found == section.end()) {
    project.labels = LegacyProject::Labels::patternNotFound;
    return project;
  }
  const std::size_t tableEnd = static_cast<std::size_t>(found - section.begin()) + table.size();
  std::vector<std::string> labels = legacyLabels(section, tableEnd);
  // All or nothing: with 5 columns and 4 labels the archive's names stay, since the labels could
  // not be matched to columns.
  if (labels.size() == project.columns.size()) {
    project.names = std::move(labels);
    project.labels = LegacyProject::Labels::replaced;
  } else {
    project.labels = LegacyProject::Labels::wrongCount;
  }
  return project;
}

std::string legacyBinaryTable(const std::vector<std::vector<double>>& columns) {
  const std::size_t rows = rowCount(columns);
  std::string out;
  // Two counts of 4 bytes each, then 4 bytes a value: 2 rows of 3 columns take 8 + 24 = 32 bytes.
  out.reserve(8 + 4 * rows * columns.size());
  put32(out, static_cast<std::uint32_t>(rows));
  put32(out, static_cast<std::uint32_t>(columns.size()));
  for (std::size_t r = 0; r < rows; ++r)
    for (const auto& column : columns) {
      // A shorter column gives zeros; no file is known to hold one.
      const float value = r < column.size() ? static_cast<float>(column[r]) : 0.0f;
      // The real's bits travel as an integer so that put32 writes them in little-endian order on
      // any machine.
      std::uint32_t bits;
      std::memcpy(&bits, &value, 4);
      put32(out, bits);
    }
  return out;
}

std::vector<std::string> legacyLabels(std::string_view section, std::size_t tableEnd) {
  std::vector<std::string> labels;
  const std::int64_t p = static_cast<std::int64_t>(tableEnd);
  std::int32_t a = 0, b = 0, count = 0;
  if (!read32(section, p, a) || !read32(section, p + 4, b)) return labels;
  // Two int32 fields give the sides of a block to skip. With 2 and 3 the label count stands at p +
  // 8 + 6. The product is made in 64 bits, where two int32 values cannot overflow.
  const std::int64_t q = p + 8 + static_cast<std::int64_t>(a) * static_cast<std::int64_t>(b);
  if (!read32(section, q, count) || count <= 0) return labels;
  std::int64_t at = q + 4;
  const std::int64_t end = static_cast<std::int64_t>(section.size());
  while (static_cast<std::int64_t>(labels.size()) < count && at < end) {
    // The length is one signed byte, so a label has at most 127 bytes; 0x80 reads as -128 and
    // refuses the whole file.
    const auto length = static_cast<std::int64_t>(static_cast<signed char>(section[static_cast<std::size_t>(at)]));
    if (length < 0) throw LegacyProjectError("a label's length is negative");
    // A label that runs past the section ends the reading, and those before it are returned. The
    // caller then compares their number with the columns.
    if (at + 1 + length > end) break;
    labels.emplace_back(section.substr(static_cast<std::size_t>(at + 1), static_cast<std::size_t>(length)));
    at += 1 + length;
  }
  return labels;
}

QString legacyTableText(const LegacyProject& project) {
  const QString lineEnd = QStringLiteral("\r\n");
  QStringList names;
  for (const std::string& name : project.names) names << QString::fromStdString(name);
  QString text = names.join(QLatin1Char('\t')) + lineEnd;
  const std::size_t rows = rowCount(project.columns);
  const std::size_t columns = project.columns.size();
  for (std::size_t r = 0; r < rows; ++r) {
    // A row of zeros, NaNs and infinities counts as blank, but it keeps its tabs: with three
    // columns it is two tabs and the line end. In a row of 0 and 5 the zero is written.
    bool blank = true;
    for (const auto& column : project.columns)
      if (r < column.size() && std::isfinite(column[r]) && column[r] != 0.0) blank = false;
    QStringList fields;
    for (std::size_t c = 0; c < columns; ++c) {
      const auto& column = project.columns[c];
      if (blank || r >= column.size()) {
        fields << QString();
        continue;
      }
      // snprintf's "%g" follows the C locale: the program never sets LC_NUMERIC.
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%g", column[r]);
      fields << QString::fromLatin1(buffer);
    }
    text += fields.join(QLatin1Char('\t')) + lineEnd;
  }
  return text;
}

// Ties favour what is already there: an item equal in both measures is dropped. Offering (2, 2) to
// a front of (1, 5) and (3, 2) removes (3, 2) and leaves (1, 5) and (2, 2).
void offerToLegacyFront(std::vector<LegacyFrontItem>& front, const LegacyFrontItem& item) {
  for (const LegacyFrontItem& other : front)
    if (noWorse(other, item)) return;
  for (std::size_t i = 0; i < front.size();) {
    if (noWorse(item, front[i])) {
      front[i] = front.back();
      // The index stays put, because the item just moved here from the end has not been compared
      // yet.
      front.pop_back();
    } else {
      ++i;
    }
  }
  front.push_back(item);
}

void sortLegacyFront(std::vector<LegacyFrontItem>& front) {
  std::stable_sort(front.begin(), front.end(), [](const LegacyFrontItem& a, const LegacyFrontItem& b) {
    // Strictly better, built from noWorse so that NaNs sort last and tie with each other. A plain
    // < on NaNs would break the ordering that the sort requires.
    return noWorse(a.error, b.error) && !noWorse(b.error, a.error);
  });
}

std::string makeLegacyProjectFile(std::int32_t version, const LegacyProject& project,
                                  const std::vector<std::string>& labels, std::size_t before, std::int32_t a,
                                  std::int32_t b) {
  // The unused list and number keep their defaults, so they are written as an empty list and zero.
  LegacyArchive archive;
  archive.columns = project.columns;
  archive.names = project.names;
  archive.target = project.target;
  archive.solutions = project.solutions;
  std::ostringstream text;
  hv::save_text_archive(text, archive);
  const std::string body = text.str();

  std::string file;
  put32(file, static_cast<std::uint32_t>(version));
  put32(file, static_cast<std::uint32_t>(body.size()));
  file += body;
  file.append(before, '\x7f');
  file += legacyBinaryTable(project.columns);
  put32(file, static_cast<std::uint32_t>(a));
  put32(file, static_cast<std::uint32_t>(b));
  // A negative product writes no block at all.
  file.append(static_cast<std::size_t>(std::max<std::int64_t>(0, std::int64_t(a) * b)), '\0');
  put32(file, static_cast<std::uint32_t>(labels.size()));
  for (const std::string& label : labels) {
    // The length must fit the signed byte that legacyLabels reads, so a label may have at most 127
    // bytes.
    file.push_back(static_cast<char>(label.size()));
    file += label;
  }
  return file;
}
