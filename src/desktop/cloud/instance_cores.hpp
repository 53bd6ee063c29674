#pragma once
// The processor cores of the cloud's instance types: the one table for every count of cloud
// cores. Each caller states what a type outside the table counts, because the uses differ:
// the search's server list counts an unknown type as 0 (it never holds back a server it cannot
// weigh), the cloud tab's summary as 1 (every instance is at least one core).

#include <string_view>

// Cores of one instance of `instanceType`; `unknownTypeCores` for a type not in the table.
int instanceTypeCores(std::string_view instanceType, int unknownTypeCores);

// What the search's server list counts for an unknown type.
inline constexpr int serverListUnknownTypeCores = 0;
// What the cloud tab's summary counts for an unknown type.
inline constexpr int cloudTabUnknownTypeCores = 1;
