#include "math/series/statistics_key.hpp"

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

namespace math {

std::string statistics_key_text(const Expression& sub, const std::vector<Bytecode>* programs,
                                const Context& context, std::int32_t depth,
                                const Data_set_view& view) {
  std::string key = sub.key_text(programs, context, "%.15g");
  key += ';';
  append_raw_bytes(key, depth);
  // The data set's own hash, not the copy the view took at its last refresh: a data set
  // changed since then must not be served results of its older content.
  if (view.data_set != nullptr) key += view.data_set->hash;
  key += view.hash;
  key += context.cache_key_text();
  return key;
}

}  // namespace math
