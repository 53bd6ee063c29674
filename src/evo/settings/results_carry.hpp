#pragma once
// What a resumed search goes on from when the results were found with the variables
// normalised otherwise than now (results_data_match.hpp): each resume record re-expressed so
// that it computes, on the variables as they are presented now, what it computed on them as
// they were presented then. A read of a variable v whose normalisation changed from (o1, s1) to
// (o2, s2) becomes ((v * s2 + o2) - o1) / s1, the neutral parts left out (an unnormalised
// variable has o = 0 and s = 1); for y = f(...) whose target y changed, f's equation e becomes
// ((e * s1 + o1) - o2) / s2. The search then scores them afresh, as it scores every record it
// resumes from.
//
// Records that cannot be carried: every one when the normalisation the results were found on
// is not known (a file told only its digest), when the relation reads a changed variable
// elsewhere than as the plain target of y = f(...) or as a plain argument of a call, or when a
// record's equations do not parse under the results' context.

#include "evo/settings/results.hpp"

#include <cstddef>
#include <vector>

namespace evo {

class Base_settings;

struct Carried_records {
  // In the order of the results' records; those that cannot be carried left out.
  std::vector<Resume_record> records;
  // Per carried record, the index of the results' record it was made from.
  std::vector<std::size_t> sources;
  // How many records cannot be carried.
  std::size_t dropped = 0;
  // Whether any record was re-expressed.
  bool reexpressed = false;
};

// The results' resume records for a search under `settings`: as they are when the
// normalisation is unchanged (or not known to have changed), else carried as above.
Carried_records carry_resume_records(const Results& results, const Base_settings& settings);

}  // namespace evo
