// The bytecode text archive, as read from a message.

#include "archive_targets.hpp"

PLX_ARCHIVE_TARGET(math::Bytecode, nullptr, "bytecode")
