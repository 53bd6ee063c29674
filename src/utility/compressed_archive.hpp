#pragma once
// The compressed archive stream of the program's files (projects, spreadsheets): one gzip
// member (default parameters, no name, no comment, time 0) around an XML archive, written and
// read on a stream set up by imbue_archive_locale and opened with archive_flags, and read
// through the shared loading path of utility/archive_io.hpp.
//
// Small on purpose: the archive types are only declared here, and the iostreams and
// serialization code lives in compressed_archive.cpp.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

namespace boost::archive {
class xml_oarchive;
}  // namespace boost::archive

namespace hv {
class Xml_iarchive;
}  // namespace hv


namespace hv {

// Writes one XML archive into `out`, through the gzip compressor when use_compression()
// answers true (it always does); `write` stores the root element. Archive and stream errors
// pass to the caller. The compressor's trailer is written before the call returns.
void save_compressed_xml(std::ostream& out,
                         const std::function<void(boost::archive::xml_oarchive&)>& write);

// Reads one XML archive from `in` (to its end): a stream that does not start with '<' is first
// decompressed; when that fails, the stream is set back and read as plain XML. `read` loads
// the root element, and may be called twice (the object keeps what the failed attempt
// stored). True when a read succeeded, the archive's trailer included; false when the plain
// read failed, with the reason in `message` when given (for a stream that starts as gzip
// data, the reason the compressed read failed). The inflated text is refused beyond
// max_inflated_archive_bytes, so that a small damaged or crafted file cannot ask for memory
// without bound.
inline constexpr std::size_t max_inflated_archive_bytes = std::size_t(1) << 30;
bool load_compressed_xml(std::istream& in, const std::function<void(Xml_iarchive&)>& read,
                         std::string* message = nullptr);

}  // namespace hv
