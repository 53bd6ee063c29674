#pragma once
// A property tree in the form Boost.PropertyTree's own serialization writes, loaded with a
// nesting limit: the option tree of the settings archive, the property-tree records of the
// update protocol and the trees of the cloud record. Heavy (Boost.Serialization): include only
// in archive .cpp files.

#include "math/expr/nesting_limit.hpp"
#include "utility/archive_error.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>

#include <cstddef>
#include <string>

namespace evo::settings_archive_detail {

using boost::property_tree::ptree;
using boost::serialization::make_nvp;

// The option tree in the form Boost.PropertyTree's own serialization writes (a class of
// version 0: "count", "item_version", one "item" per child with "first" and "second", then
// "data"), loaded without the library's recursion, which has no depth limit, and without
// copying every subtree into its parent.
struct Option_node {
  ptree* tree;
  int depth;

  template <class Archive>
  void serialize(Archive& ar, unsigned int /*version*/);
};

// One child: its key and subtree (std::pair<const std::string, ptree> in the library's form).
struct Option_item {
  ptree* parent;                 // loading: the tree the child is appended to
  const ptree::value_type* child;  // saving
  int depth;

  template <class Archive>
  void serialize(Archive& ar, unsigned int /*version*/) {
    if constexpr (Archive::is_saving::value) {
      ar << make_nvp("first", child->first);
      Option_node node{const_cast<ptree*>(&child->second), depth};
      ar << make_nvp("second", node);
    } else {
      std::string key;
      ar >> make_nvp("first", key);
      ptree& subtree = parent->push_back(ptree::value_type(std::move(key), ptree()))->second;
      Option_node node{&subtree, depth};
      ar >> make_nvp("second", node);
    }
  }
};

template <class Archive>
void Option_node::serialize(Archive& ar, unsigned int /*version*/) {
  if constexpr (Archive::is_saving::value) {
    const boost::serialization::collection_size_type count(tree->size());
    ar << make_nvp("count", count);
    const boost::serialization::item_version_type item_version(0);
    ar << make_nvp("item_version", item_version);
    for (const ptree::value_type& child : *tree) {
      Option_item item{nullptr, &child, depth + 1};
      ar << make_nvp("item", item);
    }
    ar << make_nvp("data", tree->data());
  } else {
    if (depth > math::max_nesting_depth)
      throw hv::archive_error("invalid archive: a property tree nested deeper than " +
                              std::to_string(math::max_nesting_depth) + " levels");
    boost::serialization::collection_size_type count;
    ar >> make_nvp("count", count);
    if (boost::serialization::library_version_type(3) < ar.get_library_version()) {
      boost::serialization::item_version_type item_version(0);
      ar >> make_nvp("item_version", item_version);
    }
    tree->clear();
    // Children are appended as they arrive: a damaged count ends in an input error.
    for (std::size_t i = 0; i < count; ++i) {
      Option_item item{tree, nullptr, depth + 1};
      ar >> make_nvp("item", item);
    }
    ar >> make_nvp("data", tree->data());
  }
}

// Item policy of hv::archived_vector for a vector of trees: each element one "item" in the
// form above.
struct Option_node_items {
  template <class Archive>
  static void save(Archive& ar, const ptree& tree) {
    Option_node node{const_cast<ptree*>(&tree), 0};
    ar << make_nvp("item", node);
  }
  template <class Archive>
  static void load(Archive& ar, ptree& tree) {
    Option_node node{&tree, 0};
    ar >> make_nvp("item", node);
  }
};

}  // namespace evo::settings_archive_detail

// Locals that stand for a tree while it is archived: never tracked.
BOOST_CLASS_TRACKING(evo::settings_archive_detail::Option_node, boost::serialization::track_never)
BOOST_CLASS_TRACKING(evo::settings_archive_detail::Option_item, boost::serialization::track_never)
