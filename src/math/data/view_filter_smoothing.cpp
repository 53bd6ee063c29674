// The preparation steps that evaluate expressions over the view: the row filter and the
// smoothing of variables by splines.

#include "math/data/data_set_view.hpp"

namespace math {

// Filter expressions are not evaluated yet (row evaluation is not part of the build): every
// row is kept.
void Data_set_view::remove_filtered_rows() {}

// Smoothing is not applied yet (it needs row evaluation to place the points): every variable
// reads its own values.
void Data_set_view::apply_smoothing() {}

}  // namespace math
