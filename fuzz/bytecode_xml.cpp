// The bytecode XML archive, as read from a file.

#include "archive_targets.hpp"

PLX_ARCHIVE_TARGET(math::Bytecode, "bytecode", "bytecode")
