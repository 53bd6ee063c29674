#pragma once
// The results archive, as a project file holds it (XML) and as its text form: its summaries
// run on what loaded, and what loaded is written and must read again.

#include "fuzz_support.hpp"
#include "evo/settings/results.hpp"

#include <sstream>

namespace plx_fuzz {

inline int results_target(const std::uint8_t* data, std::size_t size, const char* name) {
  evo::Results results;
  if (!load(bytes(data, size), name, results)) return 0;
  (void)results.maturity();
  // The suggestion under a metric and a row count such as a search's settings give.
  (void)evo::choose_model(results, 0, 1000.0);
  (void)results.percent_converged();
  (void)results.log_text_copy();
  std::ostringstream log;
  (void)results.resume_solutions(log);
  // Every save makes new identities, so the written forms are compared by what reads back.
  const std::string written = name != nullptr ? to_xml(results, name) : to_text(results);
  evo::Results again;
  require(load(written, name, again), "written results read again");
  require(again.solutions.front.size() == results.solutions.front.size(), "written results keep their front");
  return 0;
}

}  // namespace plx_fuzz
