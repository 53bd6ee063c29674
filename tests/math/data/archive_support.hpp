#pragma once
// Writing and reading archives the way the program does: archive locale, fixed flags.

#include "math/data/data_set_archive.hpp"
#include "utility/archive_stream.hpp"

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/vector.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace plx_test {

template <class Oarchive, class T>
std::string write_archive(const char* name, const T& value) {
  std::ostringstream os;
  hv::imbue_archive_locale(os);
  {
    Oarchive oa(os, hv::archive_flags);
    oa << boost::serialization::make_nvp(name, value);
  }
  return os.str();
}

template <class Iarchive, class T>
void read_archive(const std::string& text, const char* name, T& value) {
  std::istringstream is(text);
  hv::imbue_archive_locale(is);
  Iarchive ia(is, hv::archive_flags);
  ia >> boost::serialization::make_nvp(name, value);
}

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(PLX_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

}  // namespace plx_test
