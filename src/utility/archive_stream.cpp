#include "utility/archive_stream.hpp"

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/codecvt_null.hpp>
#include <boost/math/special_functions/nonfinite_num_facets.hpp>

#include <locale>

namespace hv {

static_assert(archive_flags == boost::archive::no_codecvt,
              "archives are opened with no_codecvt and nothing else");

const std::locale& archive_locale() {
  // Never destroyed: archives may still be written while static objects are torn down.
  static const std::locale* const locale = [] {
    const std::locale with_codecvt(std::locale::classic(), new boost::archive::codecvt_null<char>);
    const std::locale with_put(with_codecvt, new boost::math::nonfinite_num_put<char>);
    return new std::locale(with_put, new boost::math::nonfinite_num_get<char>);
  }();
  return *locale;
}

void imbue_archive_locale(std::ios& stream) { stream.imbue(archive_locale()); }

namespace {

// libstdc++'s ctype<char> fills its narrow() table on first use, from whichever thread narrows
// first: two threads reading their first numbers from archives at once (two connections of our
// server) both write the table, a data race even though they write the same bytes. Filling it
// before main, when no other thread exists, leaves every later use a read.
bool fill_narrow_cache(const std::locale& locale) {
  const auto& ctype = std::use_facet<std::ctype<char>>(locale);
  char all[256];
  for (int c = 0; c < 256; ++c) all[c] = static_cast<char>(c);
  char narrowed[256];
  ctype.narrow(all, all + 256, '\0', narrowed);  // fills the whole table
  for (int c = 1; c < 256; ++c) ctype.narrow(all[c], '\0');
  return true;
}

[[maybe_unused]] const bool narrow_cache_filled =
    fill_narrow_cache(std::locale::classic()) && fill_narrow_cache(archive_locale()) &&
    fill_narrow_cache(std::locale());

}  // namespace

}  // namespace hv
