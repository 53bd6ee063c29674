#include "utility/archive_stream.hpp"

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/codecvt_null.hpp>
#include <boost/math/special_functions/nonfinite_num_facets.hpp>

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

}  // namespace hv
