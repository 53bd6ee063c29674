#pragma once
// A transport of the component logger that keeps its lines in memory, for the tests that
// check what is logged.

#include "utility/log.hpp"

#include <memory>
#include <ostream>
#include <sstream>

namespace plx_test {

struct Log_lines : hv::log_transport {
  void reopen() override {}
  std::ostream& stream() override { return out; }
  std::ostringstream out;
};

// A transport admitting `component` up to `level` and nothing else, added to the logger.
inline std::shared_ptr<Log_lines> capture_log(int component, int level) {
  auto lines = std::make_shared<Log_lines>();
  lines->levels.fill(hv::log_level::NONE);
  lines->levels[static_cast<std::size_t>(component)] = level;
  hv::dlog_add_transport(lines);
  return lines;
}

}  // namespace plx_test
