#pragma once
// The project file of the earlier product generation (.gp4), read into plain values:
//   version (int32), N (int32), N bytes of a text archive (the data columns, the variable
//   names, an unused list, the target text, an unused integer, the solution texts), then a
//   binary section that holds the data table once more, followed by a skipped block and the
//   variable labels the user gave.
// All integers and reals are little-endian. Every size read from the file is checked against
// the bytes that are there, in 64 bits, before anything is allocated or read.

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct LegacyProject {
  std::vector<std::vector<double>> columns;  // one per variable
  std::vector<std::string> names;            // UTF-8
  std::string target;
  std::vector<std::string> solutions;
  // Where the labels of the binary section stand: found, or why not.
  enum class Labels { replaced, patternNotFound, wrongCount } labels = Labels::patternNotFound;
};

// A file this program cannot take; the message says why.
class LegacyProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lowest version that is read; older files are refused.
inline constexpr std::int32_t firstReadableLegacyVersion = 5;

// The version field, or nothing when the file is shorter than four bytes.
bool readLegacyVersion(std::string_view file, std::int32_t& version);
// Reads everything after the version. LegacyProjectError for a size that does not fit the
// file or an archive that does not read.
LegacyProject readLegacyProject(std::string_view file);

// The data table in the binary section's form: row and column counts, then every value as a
// 32-bit real, row by row.
std::string legacyBinaryTable(const std::vector<std::vector<double>>& columns);
// The labels after the table in `section`: empty when a field or a label runs outside it.
std::vector<std::string> legacyLabels(std::string_view section, std::size_t tableEnd);

// The text pasted into the sheet: the names, then one line per row, tab-separated with CR LF,
// each value as "%g" in the C locale; a blank row (no value both finite and non-zero) is
// empty, and so is a cell past its column's end.
QString legacyTableText(const LegacyProject& project);

// The front a legacy file's solutions are offered to: items of (error, complexity), both
// minimised, a NaN worse than any number and equal to another NaN.
struct LegacyFrontItem {
  double error;
  double complexity;
  std::size_t index;  // which solution
};
// Drops the new item when one on the front is no worse in both; else removes every item it is
// no worse than (the last item takes its place) and appends it.
void offerToLegacyFront(std::vector<LegacyFrontItem>& front, const LegacyFrontItem& item);
// By error, ascending, equal errors keeping their order.
void sortLegacyFront(std::vector<LegacyFrontItem>& front);

// A legacy file of our own making, for tests and benchmarks: the archive as the earlier
// generation wrote it, then `before` bytes of other content, the table, a skipped block of
// a x b bytes and the labels.
std::string makeLegacyProjectFile(std::int32_t version, const LegacyProject& project,
                                  const std::vector<std::string>& labels, std::size_t before = 16,
                                  std::int32_t a = 2, std::int32_t b = 3);
