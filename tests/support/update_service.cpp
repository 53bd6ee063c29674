/*
 * Plays the service's side by handing a Scripted_peer a list of steps whose replies call back into
 * a shared State. service_script chooses the steps from the mode; State checks what arrived,
 * records it or a fault, and builds the reply frame. The test's getters read the same records
 * under the State's mutex.
 */
#include "support/update_service.hpp"

#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "net/wire_records.hpp"
#include "support/protocol_frames.hpp"

#include <boost/archive/basic_archive.hpp>

#include <exception>
#include <mutex>
#include <string_view>

namespace plx_test {

using boost::property_tree::ptree;

// Owned jointly by the Update_service and the reply steps that capture it.
struct Update_service::State {
  // Answer and mode are set before the peer exists and only read afterwards, so they need no lock.
  ptree answer;
  Mode mode = Mode::answer;

  // Guards the three lists below.
  mutable std::mutex mutex;
  std::vector<std::string> archives;
  std::vector<ptree> trees;
  std::vector<std::string> faults;

  // Takes the mutex itself, so it must not be called with the mutex held.
  void fault(std::string what) {
    std::lock_guard lock(mutex);
    faults.push_back(std::move(what));
  }

  // The first four bytes the connection read.
  std::string answer_hello(const std::string& received) {
    // Needs four bytes, which the script's first step reads.
    const std::uint32_t hello = net::get_u32(received.data());
    if (hello != net::update_client_hello) {
      fault("hello " + std::to_string(hello));
      return {};
    }
    return command_frame(mode == Mode::wrong_hello ? wrong_hello_word : net::update_service_hello);
  }

  // The hello, then the object frame of the client information.
  std::string answer_information(const std::string& received) {
    // Skips the 4-byte hello and the 4-byte length word: the block starts at offset 8.
    const std::string block = received.substr(8);
    const std::string text = net::decompress_payload(block);
    // 22 is the length of "serialization::archive". The space after the 9 keeps a version such as
    // 90 from matching.
    static constexpr std::string_view service_header = "22 serialization::archive 9 ";
    if (!text.starts_with(service_header)) {
      fault("header " + text.substr(0, 32));
      return {};
    }
    // Only the version number changes. If the library's own were 19, "22 serialization::archive 9
    // 0" would become "22 serialization::archive 19 0".
    const std::string restored = "22 serialization::archive " +
                                 std::to_string(boost::archive::BOOST_ARCHIVE_VERSION()) + " " +
                                 text.substr(service_header.size());
    ptree tree;
    try {
      net::load_record(restored, tree);
    } catch (const std::exception& e) {
      fault(std::string("load ") + e.what());
      return {};
    }
    {
      // Both lists grow under one lock, and only after the tree has loaded, so entry k of each
      // belongs to the same client information.
      std::lock_guard lock(mutex);
      archives.push_back(text);
      trees.push_back(tree);
    }
    if (mode == Mode::corrupt_answer) {
      // Announces 64 raw bytes, then follows with text that is no zlib data. The client
      // information has been recorded by now.
      std::string damaged(4, '\0');
      net::put_u32(damaged.data(), 64);
      return object_frame(damaged + "not a zlib stream");
    }
    return record_frame(answer);
  }
};

namespace {

// A length word and as many bytes as it announces.
std::size_t object_frame_length(const std::string& pending) {
  // The length is unknown until its word is complete. A word of 10 gives 14; widening before the
  // addition keeps a huge word from wrapping.
  if (pending.size() < 4) return std::string::npos;
  return 4 + std::size_t{net::get_u32(pending.data())};
}

std::vector<Peer_step> service_script(const std::shared_ptr<Update_service::State>& state) {
  using Mode = Update_service::Mode;
  std::vector<Peer_step> steps{Peer_step::read_bytes(4)};
  if (state->mode == Mode::never_answer) {
    steps.push_back(Peer_step::stall(std::chrono::minutes(5)));
    return steps;
  }
  steps.push_back(Peer_step::reply([state](const std::string& received) { return state->answer_hello(received); }));
  // The script ends here, without waiting for the client to close.
  if (state->mode == Mode::close_after_hello) return steps;
  steps.push_back(Peer_step::read_until(object_frame_length));
  steps.push_back(
      Peer_step::reply([state](const std::string& received) { return state->answer_information(received); }));
  steps.push_back(Peer_step::await_close());
  return steps;
}

}  // namespace

Update_service::Update_service(ptree answer, Mode mode, const Pem_identity& identity, std::uint16_t port)
    : state_(std::make_shared<State>()) {
  // The State must be filled before service_script reads its mode and the peer starts using it.
  state_->answer = std::move(answer);
  state_->mode = mode;
  peer_ = std::make_unique<Scripted_peer>(service_script(state_), &identity, port);
}

// peer_ is declared after state_, so it is destroyed first.
Update_service::~Update_service() = default;

std::vector<std::string> Update_service::received_archives() const {
  // Returns a copy made under the lock, which later connections do not change.
  std::lock_guard lock(state_->mutex);
  return state_->archives;
}

std::vector<ptree> Update_service::received_trees() const {
  std::lock_guard lock(state_->mutex);
  return state_->trees;
}

std::vector<std::string> Update_service::faults() const {
  std::lock_guard lock(state_->mutex);
  return state_->faults;
}

std::uint16_t closed_port() {
  // A peer with no steps obtains a free port; the number is read before the peer is destroyed on
  // return.
  const Scripted_peer gone({});
  return gone.port();
}

}  // namespace plx_test
