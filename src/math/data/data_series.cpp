/*
 * Builds a series, moves it through the binary stream and fingerprints its contents. Weights come
 * first and the columns follow, in the record as in the digest text. Writer and reader must keep
 * to that order, because the record holds sizes and values but nothing that names a field.
 */
#include "math/data/data_series.hpp"

#include "math/data/binary_stream.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <istream>
#include <ostream>

namespace math {

// Clamped before the cast, as -1 would otherwise become a huge unsigned size.
Data_series::Data_series(int rows, int columns) : x(static_cast<std::size_t>(std::max(columns, 0))) {
  for (hv::aligned_vector<double>& column : x) column.resize(std::max(rows, 0));
}
namespace {

void write_buffer(std::ostream& os, const hv::aligned_vector<double>& v) {
  binary_io::write_u64(os, static_cast<std::uint64_t>(v.size()));
  binary_io::write_f64_array(os, v.data(), static_cast<std::size_t>(v.size()));
}

// A count, then that many values. The buffer grows chunk by chunk as the values arrive, so a
// damaged count on a short stream never allocates more than the stream holds (plus one chunk).
void read_buffer(std::istream& is, hv::aligned_vector<double>& v) {
  // Read before the buffer is touched, so a rejected count leaves the old values in place.
  const std::int32_t n = binary_io::read_count(is);
  std::int32_t filled = 0;
  v.resize(0);
  while (filled < n) {
    // A count of 150000 is read as chunks of 65536, 65536 and 18928.
    const std::int32_t chunk = std::min(n - filled, binary_io::read_chunk);
    v.resize(filled + chunk);
    std::size_t arrived = 0;
    try {
      binary_io::read_f64_array(is, v.data() + filled, static_cast<std::size_t>(chunk), arrived);
    } catch (...) {
      // Cuts off the slots that got no whole value: with 65536 filled and 10 arrived, 65546 stay.
      v.resize(filled + static_cast<std::int32_t>(arrived));
      throw;
    }
    filled += chunk;
  }
}

void append_digest(std::string& out, const hv::aligned_vector<double>& v) {
  if (v.size() == 0) {
    // The filler keeps buffer k at byte 32 * k of the text, with the weights as buffer 0.
    out.append(SHA256_DIGEST_LENGTH, '?');
    return;
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // Hashes the raw bytes, so 0.0 and -0.0 give different digests although they compare equal.
  SHA256(reinterpret_cast<const unsigned char*>(v.data()),
         static_cast<std::size_t>(v.size()) * sizeof(double), digest);
  out.append(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

void Data_series::write_binary(std::ostream& os) const {
  write_buffer(os, w);
  binary_io::write_u64(os, x.size());
  for (const hv::aligned_vector<double>& column : x) write_buffer(os, column);
}

void Data_series::read_binary(std::istream& is) {
  read_buffer(is, w);
  const std::int32_t columns = binary_io::read_count(is);
  if (static_cast<std::size_t>(columns) < x.size()) x.resize(static_cast<std::size_t>(columns));
  for (std::int32_t c = 0; c < columns; ++c) {
    // New columns are added only as their records arrive.
    if (static_cast<std::size_t>(c) == x.size()) x.emplace_back();
    read_buffer(is, x[static_cast<std::size_t>(c)]);
  }
}

std::string digest_text(const Data_series& series) {
  std::string out;
  // One digest for the weights plus one per column: three columns reserve 32 * 4 = 128 bytes.
  out.reserve(SHA256_DIGEST_LENGTH * (1 + series.x.size()));
  append_digest(out, series.w);
  for (const hv::aligned_vector<double>& column : series.x) append_digest(out, column);
  return out;
}

std::string digest_text(const std::vector<Data_series>& series) {
  std::string out;
  for (const Data_series& s : series) out += digest_text(s);
  return out;
}

}  // namespace math
