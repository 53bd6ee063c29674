/*
 * Finds a type's core count by linear search in a fixed table.
 */
#include "desktop/cloud/instance_cores.hpp"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<std::string_view, int>, 2> coresByType{{
    {"c1.medium", 2},
    {"c1.xlarge", 8},
}};

}  // namespace

int instanceTypeCores(std::string_view instanceType, int unknownTypeCores) {
  // Matches whole names, case included: "c1.xlarge" gives 8, "C1.xlarge" gives unknownTypeCores.
  for (const auto& [type, cores] : coresByType)
    if (type == instanceType) return cores;
  return unknownTypeCores;
}
