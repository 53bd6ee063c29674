#pragma once
// The one reader of the user's server lists ("privateServers"): free text with one server per
// entry, "host" or "host:port", entries separated by line ends, commas, semicolons, spaces or
// tabs; an entry whose host begins with '#', '/' or '%' is a comment. Pure; never throws but
// for a failed allocation.

#include <deque>
#include <string>
#include <utility>

namespace net {

using Host_list = std::deque<std::pair<std::string, int>>;

// The accepted entries in text order, duplicates kept. A port that is missing, is not a
// signed decimal number or lies outside 32 bits gives the entry `default_port`. Hosts are
// neither resolved nor checked, ports not range-checked.
Host_list parse_host_list(const std::string& text, int default_port);

}  // namespace net
