// The data_set text archive, as read from a message.

#include "archive_targets.hpp"

PLX_ARCHIVE_TARGET(math::Data_set, nullptr, "data_set")
