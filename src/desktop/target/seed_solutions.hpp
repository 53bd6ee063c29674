#pragma once
// Seed solutions as the target tab's text box holds them: one line per seed, each giving one
// expression per function of the relation ("f0 = x, f1 = 0"). The expressions stay text; a
// search parses them when it starts.

#include <QString>

namespace math {
class Context;
}

#include <string>
#include <vector>

// Per seed, one UTF-8 expression text per function, "0" where a line gave none.
using SeedList = std::vector<std::vector<std::string>>;

// Reads the box's text for a relation of `numFunctions` functions (at least 1). Segments are
// separated by commas outside parentheses; "f<k> =" names the function a segment is for, an
// unnamed segment takes the next place; a left side such as "y =" is dropped. What cannot be
// placed is left out, and a line that places nothing gives no seed.
SeedList parseSeedSolutions(const QString& text, int numFunctions);

// The box's text for the seeds: "f = x" lines, or "f0 = x, f1 = 0" for several functions,
// each line ended by a line feed.
QString formatSeedSolutions(const SeedList& seeds, int numFunctions);

// Why the search would refuse a seed for its form alone: a delay or a moving window, which
// a seed, read row by row on whatever rows an island scores it on, may not use. The first
// such seed is named ("Seed 2 refused: ..."); empty when there is none.
QString seedProblem(const SeedList& seeds, const math::Context& context);
