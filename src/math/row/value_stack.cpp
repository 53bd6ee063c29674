/*
 * Compiles the four stack instances the header declares extern, once.
 */
#include "math/row/value_stack.hpp"

namespace math {

template class Value_stack<double>;
template class Value_stack<float>;
template class Value_stack<Vec<double>>;
template class Value_stack<Vec<float>>;

}  // namespace math
