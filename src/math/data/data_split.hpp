#pragma once
// The names of the data splitting methods (a search's data mode).

#include <string>

namespace math {

// 0 "equal", 1 "extrapolate", 2 "custom"; any other id throws std::runtime_error
// "Invalid data splitting method".
std::string data_splitting_method_name(int method);
// The id of a name, compared whole and case-sensitively; any other text (or null) throws
// std::runtime_error "Invalid data splitting method".
int data_splitting_method_from_name(const char* name);

}  // namespace math
