// The binary data stream of a data set.

#include "math/data/binary_stream.hpp"
#include "math/data/data_set.hpp"

#include "utility/gzip_filter.hpp"
#include "utility/temp_file.hpp"

#include <istream>
#include <ostream>

namespace math {

void Data_set::write_binary(std::ostream& os) const {
  write_binary_magic(os);
  write_binary_version(os);
  const bool compressed = hv::use_compression();
  write_binary_compressed_flag(os, compressed);
  if (!compressed) {
    write_binary_body(os);
    return;
  }
  boost::iostreams::filtering_ostream gz;
  hv::push_gzip_compressor(gz);
  hv::push_checked_sink(gz, os);
  write_binary_body(gz);
  gz.reset();  // closes the compressor, which writes the gzip trailer
}

void Data_set::write_binary_body(std::ostream& os) const {
  binary_io::write_u64(os, series.size());
  for (const Data_series& s : series) s.write_binary(os);
  binary_io::write_u64(os, x_stats.size());
  for (const Data_stats& st : x_stats) st.write_binary(os);
  os.write(hash.data(), static_cast<std::streamsize>(hash.size()));
}

void Data_set::read_binary(std::istream& is) {
  read_binary_magic(is);
  const std::uint32_t version = read_binary_version(is);
  if (!read_binary_compressed_flag(is)) {
    read_binary_body(is, version);
    return;
  }
  boost::iostreams::filtering_istream gz;
  hv::push_gzip_decompressor(gz);
  gz.push(is);
  // A damaged gzip body raises the compression library's own error instead of looking like a
  // short stream.
  gz.exceptions(std::ios::badbit);
  read_binary_body(gz, version);
}

void Data_set::read_binary_body(std::istream& is, std::uint32_t version) {
  const std::int32_t count = binary_io::read_count(is);
  if (static_cast<std::size_t>(count) < series.size()) series.resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    // New series are added only as their records arrive.
    if (static_cast<std::size_t>(i) == series.size()) series.emplace_back();
    series[static_cast<std::size_t>(i)].read_binary(is);
  }
  if (version < 5) {
    update_stats();
  } else {
    const std::int32_t stats = binary_io::read_count(is);
    if (static_cast<std::size_t>(stats) < x_stats.size()) x_stats.resize(static_cast<std::size_t>(stats));
    for (std::int32_t k = 0; k < stats; ++k) {
      if (static_cast<std::size_t>(k) == x_stats.size()) x_stats.emplace_back();
      x_stats[static_cast<std::size_t>(k)].read_binary(is, version);
    }
  }
  // The hash runs to the end of the body; without one the data set keeps its hash.
  std::string word;
  if (is >> word) hash = std::move(word);
}

}  // namespace math
