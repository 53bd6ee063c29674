// The project file as the interface opens it: gzip or plain XML, every check and repair of
// the load. What loads keeps no mark of what its results were found on in its searches'
// options, is saved and must open again.

#include "fuzz_support.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"

#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace {

// Whether any search's options still hold a key of the mark the load takes out.
bool keeps_a_mark(const evo::Project& project) {
  for (const evo::Project::Row& row : project.tree)
    for (const evo::Project::Search& search : row.second) {
      if (!search.first) continue;
      for (const auto& [key, branch] : search.first->optional_settings.tree())
        if (key == "results" && (branch.count("data_digest") != 0 || branch.count("front_digest") != 0)) return true;
    }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  evo::Project project("", true);
  std::istringstream in{std::string(plx_fuzz::bytes(data, size))};
  std::string message;
  if (!project.load_from_stream(in, &message)) {
    plx_fuzz::require(!message.empty(), "a refused project says why");
    return 0;
  }
  plx_fuzz::require(!keeps_a_mark(project), "a load leaves no mark in the options");
  std::ostringstream saved;
  plx_fuzz::require(project.save_to_stream(saved), "a loaded project saves");
  evo::Project again("", true);
  std::istringstream back(saved.str());
  plx_fuzz::require(again.load_from_stream(back, &message), "a saved project opens again");
  plx_fuzz::require(again.tree.size() == project.tree.size(), "a saved project keeps its rows");
  return 0;
}
