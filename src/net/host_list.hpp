#pragma once
// The one reader of the user's server lists ("privateServers"): free text with one server per
// entry, "host" or "host:port", entries separated by line ends, commas, semicolons, spaces or
// tabs; an entry whose host begins with '#', '/' or '%' is a comment. Pure; never throws but
// for a failed allocation.

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace net {

using Host_list = std::deque<std::pair<std::string, int>>;

// The accepted entries in text order, duplicates kept. A port that is missing, is not a
// signed decimal number or lies outside 32 bits gives the entry `default_port`. Hosts are
// neither resolved nor checked, ports not range-checked.
Host_list parse_host_list(const std::string& text, int default_port);

// An entry of a server list that names no server.
struct Host_list_problem {
  int line = 0;           // the line it stands on, from 1
  std::string line_text;  // that line, trimmed
  std::string entry;      // the entry as written
  std::string reason;
};

// The entries parse_host_list would read (the same separators; comments left out) that are no
// address, in text order: a host that is no host name or IPv4 address (an IPv6 address among
// them), a colon with no host before it, a second colon (two addresses run together), a port
// that is no number from 1 to 65535; and addresses that only spaces separate ("my server"),
// which is one name with a space in it more likely than two servers (commas, semicolons, tabs
// and line ends keep separating them). What it accepts, parse_host_list reads as written; a
// colon with nothing after it takes the default port, as there.
std::vector<Host_list_problem> check_host_list(const std::string& text);

}  // namespace net
