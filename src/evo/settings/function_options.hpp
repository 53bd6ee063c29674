#pragma once
// The building blocks of one function of a search relation: per operator whether a search may
// use it and what it costs.

#include <cstdint>
#include <vector>

namespace evo {

struct Op_options {
  bool enabled = false;
  double complexity = 1.0;
};

struct Function_options {
  // Indexed by operator id; every operation and every archive read or write leaves exactly
  // math::op::num_ops entries.
  std::vector<Op_options> ops;

  // The default building blocks.
  Function_options();

  // Every operator disabled at complexity 4.0.
  void clear_building_blocks();
  // The small everyday set: arithmetic, sine and cosine.
  void set_default_building_blocks();
  // A set for classification-like relations: free arithmetic, logarithm, conditions, the
  // logistic and step functions, minimum, maximum, less-than and the square root.
  void set_alternative_building_blocks();
  // Cuts `ops` to its first math::op::num_ops entries, or appends default records {false, 1.0}.
  void fit_size();
};

}  // namespace evo
