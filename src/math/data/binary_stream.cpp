/*
 * Turns the header and raw fields of the binary stream into bytes and back. Words are built by
 * shifts, so their layout does not depend on the host, and doubles travel as their bit patterns.
 * Short reads end in one exception, while the writers leave a failure in the stream's state for
 * the caller to check. Each header reader takes the next 8 bytes, so magic, version and flag must
 * be read in the order they were written.
 */
#include "math/data/binary_stream.hpp"

#include <bit>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

namespace math {
namespace {

// Spelled as single characters, so no terminating zero is added and sizeof magic is exactly the 8
// bytes written and compared.
constexpr char magic[8] = {'N', 'A', 'R', 'O', 'V', 'L', 'A', 'H'};

[[noreturn]] void throw_short() { throw BinaryDeserializationException("unexpected end of stream"); }

void read_exact(std::istream& is, unsigned char* out, std::size_t n) {
  is.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
  if (static_cast<std::size_t>(is.gcount()) != n) throw_short();
}

}  // namespace

namespace binary_io {

void write_u64(std::ostream& os, std::uint64_t v) {
  unsigned char bytes[8];
  // Lowest byte first: 258 gives 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  os.write(reinterpret_cast<const char*>(bytes), 8);
}

void write_i32(std::ostream& os, std::int32_t v) {
  // Unsigned, so the shifts work on the two's complement bits: -2 gives FE FF FF FF.
  const auto u = static_cast<std::uint32_t>(v);
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(u >> (8 * i));
  os.write(reinterpret_cast<const char*>(bytes), 4);
}

void write_f64(std::ostream& os, double v) { write_u64(os, std::bit_cast<std::uint64_t>(v)); }

void write_f64_array(std::ostream& os, const double* values, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    os.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(count * 8));
  } else {
    for (std::size_t i = 0; i < count; ++i) write_f64(os, values[i]);
  }
}

std::uint64_t read_u64(std::istream& is) {
  unsigned char bytes[8];
  read_exact(is, bytes, 8);
  std::uint64_t v = 0;
  // Widened before the shift, since a byte promoted to a 32-bit int cannot be shifted by 32 or
  // more.
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(bytes[i]) << (8 * i);
  return v;
}

std::int32_t read_i32(std::istream& is) {
  unsigned char bytes[4];
  read_exact(is, bytes, 4);
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(bytes[i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

double read_f64(std::istream& is) { return std::bit_cast<double>(read_u64(is)); }

void read_f64_array(std::istream& is, double* out, std::size_t count, std::size_t& arrived) {
  if constexpr (std::endian::native == std::endian::little) {
    is.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count * 8));
    // Counts whole values: 20 bytes arriving give 2, and the 4 left over are not reported.
    arrived = static_cast<std::size_t>(is.gcount()) / 8;
    if (arrived != count) throw_short();
  } else {
    // The loop counter is the caller's variable, so it is already right when read_f64 throws
    // midway.
    arrived = 0;
    for (; arrived < count; ++arrived) out[arrived] = read_f64(is);
  }
}

std::int32_t read_count(std::istream& is) {
  const std::uint64_t n = read_u64(is);
  // Checked before narrowing, because 2^31 would turn negative as an int32.
  if (n > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
    throw BinaryDeserializationException("binary stream count out of range");
  }
  return static_cast<std::int32_t>(n);
}

}  // namespace binary_io

void write_binary_magic(std::ostream& os) { os.write(magic, sizeof magic); }

void read_binary_magic(std::istream& is) {
  unsigned char bytes[8];
  read_exact(is, bytes, 8);
  if (std::memcmp(bytes, magic, sizeof magic) != 0) {
    throw BinaryDeserializationException("magic headers do not match");
  }
}

void write_binary_version(std::ostream& os) { binary_io::write_u64(os, binary_format_version); }

std::uint32_t read_binary_version(std::istream& is) {
  const auto v = static_cast<std::uint32_t>(binary_io::read_u64(is));
  if (v < 1 || v > binary_format_version) {
    throw BinaryDeserializationException("binary format version numbers do not match");
  }
  return v;
}

void write_binary_compressed_flag(std::ostream& os, bool compressed) {
  binary_io::write_u64(os, compressed ? 1 : 0);
}

bool read_binary_compressed_flag(std::istream& is) { return binary_io::read_u64(is) != 0; }

}  // namespace math
