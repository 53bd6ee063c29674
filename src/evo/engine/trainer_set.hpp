#pragma once
// The trainers of one island: solutions whose exact error is known, against which its fitness
// predictors are scored. Only the record is here so far; filling and renewal come with the
// predictors' operations.

#include "evo/solution/individual.hpp"

#include <cstdint>
#include <deque>

namespace evo {

struct Trainer_set {
  // Oldest at the front: new trainers join at the back and the oldest leave from the front.
  std::deque<Individual<Solution>> members;
  // The number of trainers of a full set.
  std::int32_t capacity = 8;
};

}  // namespace evo
