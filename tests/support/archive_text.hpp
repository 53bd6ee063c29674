#pragma once
// Archive round trips through strings for the tests, on streams set up as the program sets
// them up.

#include "support/comma_locale.hpp"
#include "support/read_file.hpp"
#include "utility/archive_io.hpp"

#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

namespace plx_test {

template <class T>
std::string to_xml(const T& value, const char* name) {
  std::ostringstream os;
  hv::save_xml_archive(os, name, value);
  return os.str();
}

template <class T>
void from_xml(const std::string& text, const char* name, T& value) {
  hv::load_xml_archive(text, name, value);
}

// The message of the archive exception that loading the XML `text` raises; empty when it loads.
template <class T>
std::string xml_load_error(const std::string& text, const char* name, T& value) {
  try {
    from_xml(text, name, value);
  } catch (const boost::archive::archive_exception& e) {
    return e.what();
  }
  return "";
}

template <class T>
std::string to_text(const T& value) {
  std::ostringstream os;
  hv::save_text_archive(os, value);
  return os.str();
}

template <class T>
void from_text(const std::string& text, T& value) {
  hv::load_text_archive(text, value);
}

}  // namespace plx_test
