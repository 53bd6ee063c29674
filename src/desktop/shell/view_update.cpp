/*
 * Defines the counter, which starts at zero: no refresh is running.
 */
#include "desktop/shell/view_update.hpp"

int viewUpdateDepth = 0;
