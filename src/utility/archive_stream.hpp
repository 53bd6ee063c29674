#pragma once
// The one stream set-up shared by every archive the program writes or reads.
//
// Archives are files and wire messages: their text must not depend on the user's locale, and
// NaN and the infinities occur in ordinary records and must survive a round trip. So every
// stream that carries an archive gets the classic "C" locale plus a null character conversion
// and the non-finite number facets, and every archive is opened with `archive_flags` (no
// code conversion of its own; the header is written and checked; XML tags are checked).
//
// The header stays free of Boost.Serialization so that it can be included anywhere.

#include <ios>
#include <locale>

namespace hv {

// Classic "C" locale + boost::archive::codecvt_null<char> + boost::math::nonfinite_num_put<char>
// and nonfinite_num_get<char> (both with no flags): numbers use "." and no grouping, NaN is
// written "nan" ("-nan" with the sign bit set), the infinities "inf" and "-inf", and all of
// them read back. Built once and never destroyed.
const std::locale& archive_locale();

// The flags every archive is opened with: boost::archive::no_codecvt only.
inline constexpr unsigned int archive_flags = 2;

// Gives the stream (and its buffer) the archive locale. Call before creating the archive.
void imbue_archive_locale(std::ios& stream);

}  // namespace hv
