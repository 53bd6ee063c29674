// The project file as the interface opens it: gzip or plain XML, every check and repair of
// the load. What loads is saved and must open again.

#include "fuzz_support.hpp"
#include "evo/settings/project.hpp"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  evo::Project project("", true);
  std::istringstream in{std::string(plx_fuzz::bytes(data, size))};
  std::string message;
  if (!project.load_from_stream(in, &message)) {
    plx_fuzz::require(!message.empty(), "a refused project says why");
    return 0;
  }
  std::ostringstream saved;
  plx_fuzz::require(project.save_to_stream(saved), "a loaded project saves");
  evo::Project again("", true);
  std::istringstream back(saved.str());
  plx_fuzz::require(again.load_from_stream(back, &message), "a saved project opens again");
  plx_fuzz::require(again.tree.size() == project.tree.size(), "a saved project keeps its rows");
  return 0;
}
