#pragma once
// Sorting of plain double values for the settings' own computations (the density distances of
// the settings' expression evaluation).

namespace math {

// Sorts [first, last) ascending, every NaN after every number (NaN would break the ordering
// requirement of a plain less-than); a NaN-free range sorts as with <.
void sort_values(double* first, double* last);

}  // namespace math
