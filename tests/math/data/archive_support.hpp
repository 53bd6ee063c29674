#pragma once
// Writing and reading archives the way the program does: archive locale, fixed flags.

#include "math/data/data_set_archive.hpp"
#include "utility/archive_io.hpp"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/vector.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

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

// Iarchive names the form: hv::Xml_iarchive or hv::Text_iarchive.
template <class Iarchive, class T>
void read_archive(const std::string& text, const char* name, T& value) {
  if constexpr (std::is_same_v<Iarchive, hv::Xml_iarchive>) hv::load_xml_archive(text, name, value);
  else hv::load_text_archive(text, value);
}

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(PLX_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

}  // namespace plx_test
