/*
 * Keeps a data set's statistics and hash in step with its columns, which may be spread over
 * several series. A column is first joined into one private buffer and its statistics are computed
 * from that, either for the whole set through queued tasks or for a single column on the calling
 * thread. Both update routes renew the hash that names the content.
 */
#include "math/data/data_set.hpp"

#include "utility/future.hpp"
#include "utility/random.hpp"

#include <cstring>
#include <utility>

namespace math {
namespace {

// One private buffer with column j of every series, in series order.
hv::aligned_vector<double> gather_column(const Data_set& ds, std::int32_t j) {
  const auto col = static_cast<std::size_t>(j);
  // With one series the column is copied whole; a column it lacks falls through and gives an empty
  // buffer.
  if (ds.series.size() == 1 && col < ds.series.front().x.size()) return ds.series.front().x[col];
  hv::aligned_vector<double> all;
  all.reserve(ds.num_rows());
  for (const Data_series& s : ds.series) {
    if (col >= s.x.size()) continue;
    const hv::aligned_vector<double>& column = s.x[col];
    const int at = all.size();
    all.resize(at + column.size());
    // memcpy must not be given a null pointer even for zero bytes, and an empty column may have
    // one.
    if (column.size() > 0) {
      std::memcpy(all.data() + at, column.data(), sizeof(double) * static_cast<std::size_t>(column.size()));
    }
  }
  return all;
}

}  // namespace

Data_set::Data_set() { new_hash(); }

void Data_set::new_hash() { hash = hv::new_uuid_string(); }

const Data_stats& Data_set::default_stats() {
  // Allocated and not freed, so references to it stay valid while other statics are destroyed at
  // exit.
  static const Data_stats* const stats = new Data_stats();
  return *stats;
}

const Data_stats& Data_set::column_stats(std::int32_t i) const {
  if (i >= 0 && static_cast<std::size_t>(i) < x_stats.size()) return x_stats[i];
  return default_stats();
}

std::int32_t Data_set::num_rows() const {
  std::int64_t rows = 0;
  for (const Data_series& s : series) {
    // A series without columns adds no rows, even if it has weights.
    if (!s.x.empty()) rows += s.x.front().size();
  }
  return static_cast<std::int32_t>(rows);
}

std::vector<Data_stats> Data_set::compute_stats() const {
  if (series.empty()) return {};
  const auto n = static_cast<std::int32_t>(series.front().x.size());
  std::vector<std::shared_ptr<hv::Future_task<Data_stats>>> tasks;
  tasks.reserve(static_cast<std::size_t>(n));
  // Gathering runs on the calling thread, so the tasks work on their own buffers and do not touch
  // the series.
  for (std::int32_t j = 0; j < n; ++j) {
    // The column moves into the task, so the body sorts it in place without another copy.
    tasks.push_back(hv::future<Data_stats>(
        hv::future_launch_queued,
        [column = gather_column(*this, j)]() mutable { return compute_data_stats(std::move(column)); }));
  }
  std::vector<Data_stats> result(static_cast<std::size_t>(n));
  // Record j comes from task j, whatever order the tasks finish in.
  for (std::int32_t j = 0; j < n; ++j) result[static_cast<std::size_t>(j)] = tasks[j]->get();
  return result;
}

void Data_set::update_stats() {
  // If the computation throws, the hash is already new while x_stats still holds the old records.
  new_hash();
  x_stats = compute_stats();
}

void Data_set::update_column_stats(std::int32_t i) {
  // An index without a record, including a negative one that the cast makes huge, ends in
  // std::out_of_range from at(), and the hash then stays as it was.
  x_stats.at(static_cast<std::size_t>(i)) = compute_data_stats(gather_column(*this, i));
  new_hash();
}

std::shared_ptr<Data_set> make_shared_data_set(const Data_set& source) {
  return std::make_shared<Data_set>(source);
}

std::shared_ptr<const Data_set> make_shared_const_data_set(const Data_set& source) {
  return std::make_shared<const Data_set>(source);
}

Data_set make_empty_prepared_data_set() {
  Data_set ds;
  ds.series.resize(1);
  // The constructor has just given the set a fresh UUID, so it has to be removed explicitly.
  ds.hash.clear();
  ds.prepared = true;
  return ds;
}

}  // namespace math
