#pragma once
// The settings archive: XML as every search of a project file keeps it, text as a client
// uploads it to a search server. What loads is prepared as the desktop and a server prepare
// it, and written and read again.

#include "fuzz_support.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"

#include <exception>

namespace plx_fuzz {

inline int settings_target(const std::uint8_t* data, std::size_t size, const char* name) {
  auto settings = evo::make_shared_original_settings();
  if (!load(bytes(data, size), name, *settings)) return 0;
  const std::string written = name != nullptr ? to_xml(*settings, name) : to_text(*settings);
  evo::Original_settings again;
  require(load(written, name, again), "written settings read again");
  require((name != nullptr ? to_xml(again, name) : to_text(again)).size() > 0, "read settings write again");
  // A server builds its search settings from what it received; the desktop converts what a
  // project held. Either may refuse settings with an exception, never otherwise.
  try {
    (void)evo::make_search_settings(*settings, settings->data_original, true);
  } catch (const std::exception&) {
  }
  try {
    (void)evo::make_desktop_settings_from(*settings);
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace plx_fuzz
