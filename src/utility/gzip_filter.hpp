#pragma once
// The gzip filters of every compressed stream the program writes or reads: default
// parameters (zlib's default level, deflate, window bits 15, memory level 8, default
// strategy, no name, no comment, time 0) and a buffer of 4096 bytes.

#include <boost/iostreams/filtering_stream.hpp>

namespace hv {

void push_gzip_compressor(boost::iostreams::filtering_ostream& chain);
// Damaged data sets the chain's badbit; a reader that wants the compression library's own
// error sets the badbit exception on the chain (never under an archive, whose destructor
// syncs the stream).
void push_gzip_decompressor(boost::iostreams::filtering_istream& chain);

}  // namespace hv
