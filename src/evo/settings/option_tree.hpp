#pragma once
// The optional options of a settings object: a string property tree (text keys, text values,
// children in insertion order), held behind a pointer so that the settings header stays free
// of the property-tree headers. Copies are deep. Code that reads or writes the tree itself
// includes <boost/property_tree/ptree.hpp>; the typed accessors of the settings need neither.

#include <boost/property_tree/ptree_fwd.hpp>

#include <memory>

namespace evo {

class Option_tree {
 public:
  // An empty tree.
  Option_tree();
  Option_tree(const Option_tree& other);
  // Takes the other's tree; the other is left with an empty one.
  Option_tree(Option_tree&& other);
  Option_tree& operator=(const Option_tree& other);
  Option_tree& operator=(Option_tree&& other);
  ~Option_tree();

  boost::property_tree::ptree& tree() { return *tree_; }
  const boost::property_tree::ptree& tree() const { return *tree_; }

  // No key at all.
  bool empty() const;

  void swap(Option_tree& other) noexcept { tree_.swap(other.tree_); }

 private:
  // Never null.
  std::unique_ptr<boost::property_tree::ptree> tree_;
};

inline void swap(Option_tree& a, Option_tree& b) noexcept { a.swap(b); }

}  // namespace evo
