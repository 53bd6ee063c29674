// Boost.Serialization of individuals, Pareto items and fronts over them, and the solution
// tracker, instantiated for the XML and text archives. The element names, their order and the
// vector layout are those of stored project files and of the search server's messages.

#include "evo/solution/pareto_front_archive.hpp"
#include "evo/solution/solution_archive.hpp"
#include "evo/solution/solution_tracker.hpp"

#include "utility/archive_collection.hpp"
#include "utility/archive_io.hpp"

#include <boost/serialization/nvp.hpp>
#include <boost/thread/lock_types.hpp>

#include <mutex>

namespace evo {

template <class Archive>
void serialize(Archive& ar, Individual<Solution>& x, unsigned int /*version*/) {
  ar& boost::serialization::make_nvp("encoding", x.encoding);
  ar& boost::serialization::make_nvp("fitness", x.fitness);
  ar& boost::serialization::make_nvp("age", x.age);
}

template <class Archive>
void Safe_solution_tracker::serialize(Archive& ar, unsigned int /*version*/) {
  // Saving shares the lock with other readers; loading replaces the state, so it excludes.
  // The cache is not archived and a load leaves it alone; the validation front is taken as
  // stored, not rebuilt.
  boost::shared_lock<hv::Sharded_shared_mutex> reading(mutex_, boost::defer_lock);
  boost::unique_lock<hv::Sharded_shared_mutex> writing(mutex_, boost::defer_lock);
  if constexpr (Archive::is_saving::value) reading.lock();
  else writing.lock();
  ar& boost::serialization::make_nvp("training_pareto", training_pareto);
  ar& boost::serialization::make_nvp("filter_pareto", filter_pareto);
  ar& boost::serialization::make_nvp("validation_pareto", validation_pareto);
  ar& boost::serialization::make_nvp("target_complexity_", target_complexity_);
  ar& boost::serialization::make_nvp("target_complexity_gen_", target_complexity_gen_);
  auto gens = hv::archived_vector(improvement_gens_);
  ar& boost::serialization::make_nvp("improvement_gens_", gens);
}

}  // namespace evo

#define PLX_INSTANTIATE(Archive)                                                                             \
  template void evo::serialize<Archive>(Archive&, evo::Individual<evo::Solution>&, unsigned int);           \
  template void evo::Safe_solution_tracker::serialize<Archive>(Archive&, unsigned int);                     \
  template void math::Pareto_item<evo::Individual<evo::Solution>, 2>::serialize<Archive>(Archive&, unsigned int); \
  template void math::Pareto_item<evo::Individual<evo::Solution>, 4>::serialize<Archive>(Archive&, unsigned int); \
  template void evo::Training_front::serialize<Archive>(Archive&, unsigned int);                            \
  template void evo::Filter_front::serialize<Archive>(Archive&, unsigned int);
PLX_INSTANTIATE(boost::archive::xml_oarchive)
PLX_INSTANTIATE(hv::Xml_iarchive)
PLX_INSTANTIATE(boost::archive::text_oarchive)
PLX_INSTANTIATE(hv::Text_iarchive)
#undef PLX_INSTANTIATE
