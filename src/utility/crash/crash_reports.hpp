#pragma once
// Finding, gathering and removing the crash reports the dumper left (crash_dumper.hpp).
//
// Only reports that this user's own dumper can have written are trusted: the directory must
// pass open_private_directory, and records and back-trace files are read only when they are
// regular files owned by the user, opened without following links. A back-trace file is read
// up to a fixed cap.

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace hv {

// The most bytes read of one record or back-trace file.
constexpr std::size_t crash_file_read_cap = 1024 * 1024;

// (record path, back-trace file name) of every non-empty regular file directly in `directory`
// named "error_*.txt", in directory order. The name is the record's "FILENAME" when that is a
// plain file name ending in ".dmp", else empty (also for a record that is not valid JSON).
// A refused or missing directory has no reports.
std::vector<std::pair<std::string, std::string>> find_crash_reports(const std::string& directory);

// Adds the child "errors" to `tree` when there is a readable report: one unnamed child per
// report with "error_info" (the record as parsed JSON) and, when the record names a
// back-trace file, "error_dump" (its bytes; empty when it cannot be read or is refused).
// Records that cannot be read are skipped.
void add_crash_reports(boost::property_tree::ptree& tree, const std::string& directory);

// Removes every report found, the record and then the back-trace file it names; failures are
// ignored. Called after the reports were sent.
void remove_crash_reports(const std::string& directory);

}  // namespace hv
