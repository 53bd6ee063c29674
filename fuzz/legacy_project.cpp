// The project file of the earlier product generation, as its import reads it: the version,
// the archive and binary section, the table text pasted into a sheet, and the stored solutions
// read under a search's settings and offered to the import's front.

#include "fuzz_support.hpp"
#include "paste_text.hpp"
#include "search_fixture.hpp"

#include "desktop/shell/legacy_project.hpp"
#include "evo/solution/individual.hpp"
#include "evo/solution/solution.hpp"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file = plx_fuzz::bytes(data, size);
  std::int32_t version = 0;
  if (!readLegacyVersion(file, version) || version < firstReadableLegacyVersion) return 0;
  LegacyProject legacy;
  try {
    legacy = readLegacyProject(file);
  } catch (const LegacyProjectError&) {
    return 0;
  }
  hv::Spreadsheet_data sheet;
  plx_fuzz::paste(legacyTableText(legacy), sheet, 1);
  plx_fuzz::use_sheet(sheet);

  evo::Search_settings& settings = *plx_fuzz::search_settings();
  try {
    (void)math::Expression::from_string(legacy.target, settings.context);
  } catch (const std::exception&) {
    // The import reports a target it cannot read and stops there.
  }
  std::vector<LegacyFrontItem> front;
  std::size_t index = 0;
  for (const std::string& text : legacy.solutions) {
    evo::Individual<evo::Solution> individual;
    if (!individual.encoding.parse_for_settings(text, settings, true)) continue;
    individual.fitness = individual.encoding.error(*settings.validation_view, settings, 0);
    offerToLegacyFront(front, {individual.fitness, individual.encoding.complexity(settings), index++});
  }
  sortLegacyFront(front);
  for (std::size_t i = 1; i < front.size(); ++i)
    plx_fuzz::require(!(front[i].error < front[i - 1].error), "the front is sorted by error");
  return 0;
}
