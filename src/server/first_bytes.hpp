#pragma once
// What the first bytes of a connection show, looked at before the TLS library reads them:
// nothing yet, part of a ClientHello, a whole one, or something else (which the library, as a
// rule, refuses at once).
// A ClientHello is whole once its handshake message is, however many records carry it: a peer
// may send it in small records, one now and then, and a record that is whole shows no more
// than part of the message. Taking such a peer for one that has shown its ClientHello would
// protect it as a client is protected until its handshake deadline.

#include <cstddef>

namespace net {

// `gone`: the peer closed. `more`: the message is not whole within the bytes looked at, which
// were as many as could be (the library reads the rest; the peer owes it until then).
// `malformed`: a handshake record no TLS peer may send (RFC 8446 5.1: one that carries nothing,
// or more than 2^14 bytes), however whole the message it carries: nothing a client sends, so
// no hello of one, and the connection is closed at once.
enum class First_bytes { gone, none, part, hello, more, other, malformed };

// What `bytes`, the first `size` bytes a connection sent, show. `cut`: more may have come
// than these (they fill what was looked at).
First_bytes first_bytes_shown(const unsigned char* bytes, std::size_t size, bool cut);

}  // namespace net
