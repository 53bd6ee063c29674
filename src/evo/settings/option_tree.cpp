/*
 * Keeps the tree pointer filled through copies, moves and assignments, so a moved-from object
 * holds an empty tree and stays usable. Both assignments work inside the tree already allocated.
 */
#include "evo/settings/option_tree.hpp"

#include <boost/property_tree/ptree.hpp>

namespace evo {

Option_tree::Option_tree() : tree_(std::make_unique<boost::property_tree::ptree>()) {}

Option_tree::Option_tree(const Option_tree& other)
    : tree_(std::make_unique<boost::property_tree::ptree>(*other.tree_)) {}

Option_tree::Option_tree(Option_tree&& other) : Option_tree() { swap(other); }

Option_tree& Option_tree::operator=(const Option_tree& other) {
  if (this != &other) *tree_ = *other.tree_;
  return *this;
}

Option_tree& Option_tree::operator=(Option_tree&& other) {
  if (this != &other) {
    // Clearing before the swap is what leaves `other` empty.
    tree_->clear();
    tree_->swap(*other.tree_);
  }
  return *this;
}

Option_tree::~Option_tree() = default;

// Text at the root counts as content too.
bool Option_tree::empty() const { return tree_->empty() && tree_->data().empty(); }

}  // namespace evo
