#pragma once
// The text inside one gzip member, read with the program's own decompressor.

#include "utility/gzip_filter.hpp"

#include <boost/iostreams/filtering_stream.hpp>

#include <sstream>
#include <string>

namespace plx_test {

inline std::string gunzip(const std::string& compressed) {
  std::istringstream in(compressed);
  boost::iostreams::filtering_istream chain;
  hv::push_gzip_decompressor(chain);
  chain.push(in);
  std::ostringstream out;
  out << chain.rdbuf();
  return out.str();
}

}  // namespace plx_test
