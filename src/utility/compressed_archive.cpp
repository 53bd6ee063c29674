#include "utility/compressed_archive.hpp"

#include "utility/archive_stream.hpp"
#include "utility/gzip_filter.hpp"
#include "utility/temp_file.hpp"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/iostreams/filter/gzip.hpp>

#include <exception>
#include <istream>
#include <ostream>

namespace hv {
namespace {

constexpr std::streamsize gzip_buffer_size = 4096;

void write_xml(std::ostream& out, const std::function<void(boost::archive::xml_oarchive&)>& write) {
  imbue_archive_locale(out);
  boost::archive::xml_oarchive archive(out, archive_flags);
  write(archive);
  // The archive's destructor writes the closing tags.
}

void read_xml(std::istream& in, const std::function<void(boost::archive::xml_iarchive&)>& read) {
  imbue_archive_locale(in);
  boost::archive::xml_iarchive archive(in, archive_flags);
  read(archive);
}

}  // namespace

void push_gzip_compressor(boost::iostreams::filtering_ostream& chain) {
  chain.push(boost::iostreams::gzip_compressor(boost::iostreams::gzip_params(), gzip_buffer_size));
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
  chain.push(out);
  write_xml(chain, write);
  chain.reset();  // closes the compressor, which writes the gzip trailer
}

bool load_compressed_xml(std::istream& in,
                         const std::function<void(boost::archive::xml_iarchive&)>& read) {
  using traits = std::istream::traits_type;
  if (!traits::eq_int_type(in.peek(), traits::to_int_type('<'))) {
    in.clear();
    const std::istream::pos_type start = in.tellg();
    // A damaged gzip body sets the chain's badbit, which the archive reports as a stream
    // error. (Raising it as an exception instead would throw from the archive's destructor.)
    try {
      boost::iostreams::filtering_istream chain;
      push_gzip_decompressor(chain);
      chain.push(in);
      read_xml(chain, read);
      return true;
    } catch (...) {
      // Not gzip, damaged, or no archive inside: the plain reading decides.
    }
    in.clear();
    in.seekg(start);
  }
  try {
    read_xml(in, read);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace hv
