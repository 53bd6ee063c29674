/*
 * Saves and loads XML archives through gzip, with plain XML as the other form. Saving runs the
 * archive into a compressor chain that ends in a checked sink over the caller's stream. Loading
 * inflates the whole input into memory first and parses it only when that succeeded; otherwise it
 * rewinds the stream and parses the bytes as they are. Loading therefore needs a seekable stream
 * unless the text starts with '<'.
 */
#include "utility/compressed_archive.hpp"

#include "utility/archive_io.hpp"
#include "utility/archive_stream.hpp"
#include "utility/gzip_filter.hpp"
#include "utility/temp_file.hpp"

#include <boost/archive/xml_oarchive.hpp>
#include <boost/iostreams/filter/gzip.hpp>

#include <exception>
#include <string>
#include <string_view>
#include <istream>
#include <ostream>

namespace hv {
namespace {

constexpr std::streamsize gzip_buffer_size = 4096;

void write_xml(std::ostream& out, const std::function<void(boost::archive::xml_oarchive&)>& write) {
  // On the compressed path this stream is the filter chain, so the caller's own stream keeps its
  // locale.
  imbue_archive_locale(out);
  boost::archive::xml_oarchive archive(out, archive_flags);
  write(archive);
  // The archive's destructor writes the closing tags.
}

// The whole archive is in `bytes`; false, with the reason, when anything of it fails.
bool read_xml(std::string_view bytes, const std::function<void(Xml_iarchive&)>& read, std::string& error) {
  try {
    archive_detail::guarded([&] {
      Archive_source source(bytes);
      Xml_iarchive archive(source);
      read(archive);
      // Runs before success is reported, so an archive that fails here counts as unread even
      // though the root element was loaded.
      archive.finish();
    });
    return true;
  } catch (const archive_error& e) {
    error = e.what();
    return false;
  }
}

// The decompressed rest of the chain, at most max_inflated_archive_bytes of it.
std::string inflate_all(std::istream& chain) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    chain.read(buffer, sizeof buffer);
    const std::streamsize n = chain.gcount();
    if (n <= 0) break;
    // Tested before the append, so the text never grows past the limit; 1 << 30 bytes shows as
    // 1024 MiB in the message.
    if (bytes.size() + static_cast<std::size_t>(n) > max_inflated_archive_bytes)
      throw archive_error("invalid archive: the compressed file inflates beyond " +
                          std::to_string(max_inflated_archive_bytes >> 20) + " MiB");
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  // A short last read sets eofbit and failbit, which is the normal end; only badbit means that the
  // source failed.
  if (chain.bad()) throw archive_error("invalid archive: the compressed data are damaged or cut short");
  return bytes;
}

// The last link of the compressing chain. It throws when the target stream fails, so that a full
// disk, say, is not taken for a finished save. The chain keeps its own copy of the device, hence a
// pointer; the stream is not owned and must outlive the chain.
class Checked_sink {
 public:
  using char_type = char;
  using category = boost::iostreams::sink_tag;

  explicit Checked_sink(std::ostream& out) : out_(&out) {}

  std::streamsize write(const char* s, std::streamsize n) {
    if (!out_->write(s, n)) throw std::ios_base::failure("a compressed stream could not be written");
    return n;
  }

 private:
  std::ostream* out_;
};

// Looks at the first byte of the gzip signature without consuming it; an empty stream answers
// false.
bool starts_as_gzip(std::istream& in) {
  using traits = std::istream::traits_type;
  return traits::eq_int_type(in.peek(), 0x1f);
}

}  // namespace

void push_gzip_compressor(boost::iostreams::filtering_ostream& chain) {
  chain.push(boost::iostreams::gzip_compressor(boost::iostreams::gzip_params(), gzip_buffer_size));
}

void push_checked_sink(boost::iostreams::filtering_ostream& chain, std::ostream& out) {
  chain.push(Checked_sink(out));
}

void push_gzip_decompressor(boost::iostreams::filtering_istream& chain) {
  chain.push(boost::iostreams::gzip_decompressor(boost::iostreams::gzip::default_window_bits,
                                                 gzip_buffer_size));
}

void save_compressed_xml(std::ostream& out,
                         const std::function<void(boost::archive::xml_oarchive&)>& write) {
  if (!use_compression()) {
    write_xml(out, write);
    return;
  }
  boost::iostreams::filtering_ostream chain;
  push_gzip_compressor(chain);
  // The sink goes last: pushing a device completes the chain, and no filter can follow it.
  push_checked_sink(chain, out);
  // The archive is destroyed inside this call, so its closing tags reach the compressor before the
  // reset below.
  write_xml(chain, write);
  chain.reset();  // closes the compressor, which writes the gzip trailer
}

bool load_compressed_xml(std::istream& in, const std::function<void(Xml_iarchive&)>& read,
                         std::string* message) {
  using traits = std::istream::traits_type;
  std::string compressed_error;
  bool gzip = false;
  if (!traits::eq_int_type(in.peek(), traits::to_int_type('<'))) {
    gzip = starts_as_gzip(in);
    // On an empty stream peek has set eofbit, with which tellg would fail and leave no position to
    // return to.
    in.clear();
    const std::istream::pos_type start = in.tellg();
    // Not gzip, damaged, or no archive inside: the plain reading decides.
    std::string inflated;
    bool whole = false;
    try {
      boost::iostreams::filtering_istream chain;
      push_gzip_decompressor(chain);
      chain.push(in);
      // Without this the stream would swallow a filter's exception and only set badbit; now the
      // exception arrives here with its reason.
      chain.exceptions(std::ios::badbit);
      inflated = inflate_all(chain);
      whole = true;
    } catch (const archive_error& e) {
      compressed_error = e.what();
    } catch (const std::exception& e) {
      compressed_error = std::string("invalid archive: the compressed data are damaged or cut short (") + e.what() + ")";
    } catch (...) {
      compressed_error = "invalid archive: the compressed data are damaged or cut short";
    }
    if (whole && read_xml(inflated, read, compressed_error)) return true;
    // Inflating leaves end or failure bits behind, and seekg does nothing while failbit is set.
    in.clear();
    in.seekg(start);
  }
  std::string plain_error;
  try {
    if (read_xml(read_archive_input(in), read, plain_error)) return true;
  } catch (const archive_error& e) {
    plain_error = e.what();
  }
  if (message) *message = gzip ? compressed_error : plain_error;
  return false;
}

}  // namespace hv
