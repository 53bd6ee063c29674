#pragma once
// The gzip filters of every compressed stream the program writes or reads: default
// parameters (zlib's default level, deflate, window bits 15, memory level 8, default
// strategy, no name, no comment, time 0) and a buffer of 4096 bytes.

#include <boost/iostreams/filtering_stream.hpp>

#include <iosfwd>

namespace hv {

void push_gzip_compressor(boost::iostreams::filtering_ostream& chain);
// Ends a compressing chain in `out`. Pushing the stream itself is not enough: the library
// takes a short write to a stream as "nothing written yet", and its compressor, when closed,
// retries for ever, so a full disk would hang the writer. This sink sets `out`'s badbit and
// raises std::ios_base::failure on a short write instead.
void push_checked_sink(boost::iostreams::filtering_ostream& chain, std::ostream& out);
// Damaged data sets the chain's badbit; a reader that wants the compression library's own
// error sets the badbit exception on the chain (never under an archive, whose destructor
// syncs the stream).
void push_gzip_decompressor(boost::iostreams::filtering_istream& chain);

}  // namespace hv
