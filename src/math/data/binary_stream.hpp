#pragma once
// The compact binary form of a data set: an 8-byte magic, the format version and the
// compressed flag as 64-bit words, then the body (normally gzip-compressed). Every integer and
// double is little-endian, written as raw bytes without padding.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>

namespace math {

// The reader's failure; what() gives the reason.
class BinaryDeserializationException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The version writers write; readers accept 1 to this one.
inline constexpr std::uint32_t binary_format_version = 5;

void write_binary_magic(std::ostream& os);
// Throws "unexpected end of stream" on a short read, "magic headers do not match" otherwise.
void read_binary_magic(std::istream& is);

void write_binary_version(std::ostream& os);
// The low 32 bits of the version word; throws "binary format version numbers do not match"
// unless they are 1 to binary_format_version.
std::uint32_t read_binary_version(std::istream& is);

void write_binary_compressed_flag(std::ostream& os, bool compressed);
// Any non-zero word means compressed.
bool read_binary_compressed_flag(std::istream& is);

// The raw fields of the form, shared by the record readers and writers.
namespace binary_io {

void write_u64(std::ostream& os, std::uint64_t v);
void write_i32(std::ostream& os, std::int32_t v);
void write_f64(std::ostream& os, double v);
void write_f64_array(std::ostream& os, const double* values, std::size_t count);

// Each throws BinaryDeserializationException "unexpected end of stream" on a short read.
std::uint64_t read_u64(std::istream& is);
std::int32_t read_i32(std::istream& is);
double read_f64(std::istream& is);
// Reads `count` doubles; on a short read the values that arrived whole are stored, their
// number is put in `arrived`, and the exception is thrown.
void read_f64_array(std::istream& is, double* out, std::size_t count, std::size_t& arrived);

// A list size: a u64 that must be below 2^31, since every list holds at most INT32_MAX
// elements. A larger word can only come from a damaged stream.
std::int32_t read_count(std::istream& is);

// Values are read in chunks of at most this many, so that storage grows only as far as the
// input actually reaches.
inline constexpr std::int32_t read_chunk = 1 << 16;

}  // namespace binary_io
}  // namespace math
