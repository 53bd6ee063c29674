// The data_set XML archive, as read from a file.

#include "archive_targets.hpp"

PLX_ARCHIVE_TARGET(math::Data_set, "data_set", "data_set")
