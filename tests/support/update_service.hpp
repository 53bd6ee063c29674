#pragma once
// Our loopback update service for tests, on the scripted TLS peer: one port on 127.0.0.1 that
// plays the service's side of the update exchange with every connection. It checks the
// client's hello word and answers with the service's, receives the client information and
// checks that its archive header names library version 9 (restoring the library's own header
// to load it), records it and answers with a scripted update tree. Its modes play a faulty
// service instead.

#include "support/scripted_peer.hpp"
#include "support/test_pki.hpp"

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plx_test {

class Update_service {
 public:
  enum class Mode {
    answer,             // the whole exchange
    wrong_hello,        // answers the hello with wrong_hello_word
    close_after_hello,  // closes once its hello is sent
    corrupt_answer,     // answers with a block that does not decode
    never_answer,       // reads the hello and stays silent
  };
  static constexpr std::uint32_t wrong_hello_word = 12345;

  // Listens on 127.0.0.1:port (0: a free port) with `identity`'s certificate.
  explicit Update_service(boost::property_tree::ptree answer, Mode mode = Mode::answer,
                          const Pem_identity& identity = test_pki().server, std::uint16_t port = 0);
  ~Update_service();
  Update_service(const Update_service&) = delete;
  Update_service& operator=(const Update_service&) = delete;

  std::uint16_t port() const { return peer_->port(); }
  int accepted() const { return peer_->accepted(); }
  bool wait_finished(int count, std::chrono::milliseconds timeout) const {
    return peer_->wait_finished(count, timeout);
  }

  // Per client information received, in order: the archive text as it arrived, and the tree
  // loaded from it.
  std::vector<std::string> received_archives() const;
  std::vector<boost::property_tree::ptree> received_trees() const;
  // Hello words that were not the client's, archives whose header was not the one the service
  // reads or that did not load.
  std::vector<std::string> faults() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<Scripted_peer> peer_;
};

// A loopback port that nothing listens on.
std::uint16_t closed_port();

}  // namespace plx_test
