// The integer parser, kept apart so that Spirit is compiled in this file only.

#include "utility/sheet/number_parse.hpp"

#include <boost/spirit/include/qi_numeric.hpp>
#include <boost/spirit/include/qi_parse.hpp>

namespace hv {

bool parse_int64(const char* first, const char* last, std::int64_t& out) {
  namespace qi = boost::spirit::qi;
  const char* position = first;
  return qi::parse(position, last, qi::int_parser<std::int64_t, 10, 1, -1>(), out) &&
         position == last;
}

bool parse_int64(const char* first, const char* last) {
  std::int64_t ignored = 0;
  return parse_int64(first, last, ignored);
}

}  // namespace hv
