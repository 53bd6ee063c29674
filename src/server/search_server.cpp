#include "server/search_server.hpp"

#include "evo/engine/search_session.hpp"
#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "net/connection.hpp"
#include "net/protocol.hpp"
#include "net/wire_records.hpp"
#include "utility/archive_io.hpp"
#include "utility/io_service.hpp"
#include "utility/logger.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>

#include <fstream>
#include <future>
#include <iterator>
#include <list>
#include <sstream>
#include <stdexcept>

namespace net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A relation that reads a variable its context lacks would index past the data.
void check_relation_variables(const evo::Original_settings& settings) {
  const int highest = settings.search_relation.max_variable_index();
  const auto names = static_cast<int>(settings.context.variable_names.size());
  if (highest >= names)
    throw std::runtime_error("the target relation reads the variable " + std::to_string(highest) + " of " +
                             std::to_string(names));
}

}  // namespace

// One client: its TLS stream, its settings once received and its search once started.
class Server_connection : public Connection {
 public:
  Server_connection(std::shared_ptr<asio::ssl::context> tls, std::ostream& server_log, const std::string& label,
                    int workers)
      : Connection(*tls, logger_), tls_(std::move(tls)), logger_(server_log, label), workers_(workers) {}

  ~Server_connection() override { release_search(); }

  tcp::socket& socket() { return stream().next_layer(); }

  void start() {
    logger_ << "Connection from " << peer_text() << std::endl;
    stream().async_handshake(asio::ssl::stream_base::server,
                             [self = self()](const error_code& error) {
                               self->on_handshake(error, [self] { self->read_hello(); });
                             });
  }

  void on_disconnect(bool was_open) override {
    release_search();
    if (was_open) logger_ << "Connection closed" << std::endl;
  }

 private:
  std::shared_ptr<Server_connection> self() {
    return std::static_pointer_cast<Server_connection>(shared_from_this());
  }

  std::string peer_text() {
    error_code error;
    const tcp::endpoint peer = socket().remote_endpoint(error);
    if (error) return "an unknown address";
    std::ostringstream text;
    text << peer;
    return text.str();
  }

  void read_hello() {
    read_command([self = self()](std::uint32_t word) {
      if (word != search_client_hello) {
        self->logger_ << "Unrecognized hello word " << word << ": closing" << std::endl;
        self->close();
        return;
      }
      self->write_command(search_server_answer, [self] { self->next_command(); });
    });
  }

  void next_command() {
    read_command([self = self()](std::uint32_t word) { self->on_command(word); });
  }

  void reply(bool error, const std::string& message) {
    std::ostringstream text;
    save_record(text, Error_code(error, message));
    write_object(text, [self = self()] { self->next_command(); });
  }

  void on_command(std::uint32_t word) {
    switch (word) {
      case command::settings:
        read_payload([self = self()](std::string text) { self->on_settings(text); });
        return;
      case command::hosts:
        read_payload([self = self()](std::string text) { self->on_hosts(text); });
        return;
      case command::progress: {
        evo::Search_progress progress;
        if (session_) progress = session_->snapshot();
        std::ostringstream text;
        save_record(text, progress);
        write_object(text, [self = self()] { self->next_command(); });
        return;
      }
      case command::pause:
        if (session_) session_->request_stop();
        logger_ << "Pause" << std::endl;
        reply(false, "Search paused");
        return;
      case command::resume:
        if (session_) session_->restart(false, participant_index_, participant_count_);
        logger_ << "Resume" << std::endl;
        reply(false, "Search resumed");
        return;
      case command::stop:
        if (session_) session_->request_stop();
        logger_ << "Stop" << std::endl;
        reply(false, "Search stopped");
        return;
      case command::seed:
        read_payload([self = self()](std::string text) { self->on_seed(text); });
        return;
      case command::close:
        logger_ << "Close" << std::endl;
        close();
        return;
      default:
        logger_ << "Unknown command " << word << ": closing" << std::endl;
        close();
        return;
    }
  }

  void on_settings(const std::string& text) {
    auto settings = evo::make_shared_original_settings();
    try {
      hv::load_text_archive(text, *settings);
      check_relation_variables(*settings);
    } catch (const std::exception& e) {
      logger_ << "Invalid settings: " << e.what() << std::endl;
      reply(true, std::string("Invalid settings: ") + e.what());
      return;
    }
    settings_ = std::move(settings);
    logger_ << "Settings received: " << text.size() << " bytes" << std::endl;
    reply(false, "Settings received");
  }

  void on_hosts(const std::string& text) {
    Child_hosts hosts;
    std::int32_t index = 0;
    std::int32_t count = 0;
    try {
      load_hosts(text, hosts, index, count);
    } catch (const std::exception& e) {
      log_line(std::string("Error extracting recieved object: ") + e.what());
      close();
      return;
    }
    std::ostringstream line;
    line << "Hosts received: [";
    for (std::size_t i = 0; i < hosts.size(); ++i)
      line << (i > 0 ? ", " : "") << hosts[i].first << ":" << hosts[i].second;
    line << "], participant " << index << " of " << count;
    logger_ << line.str() << std::endl;
    if (!settings_) {
      reply(true, "No settings received");
      return;
    }
    participant_index_ = index;
    participant_count_ = count;
    try {
      if (!session_) {
        auto session = std::make_shared<evo::Search_session>();
        session->configure(settings_, workers_);
        session_ = std::move(session);
      }
      session_->restart(true, participant_index_, participant_count_);
    } catch (const std::exception& e) {
      release_search();
      logger_ << "Search not started: " << e.what() << std::endl;
      reply(true, std::string("Invalid settings: ") + e.what());
      return;
    }
    logger_ << "Search started" << std::endl;
    reply(false, "Search started");
  }

  void on_seed(const std::string& text) {
    std::string seed;
    std::uint64_t tag = 0;
    try {
      load_seed(text, seed, tag);
    } catch (const std::exception& e) {
      log_line(std::string("Error extracting recieved object: ") + e.what());
      close();
      return;
    }
    const bool usable = session_ && session_->queue_seed(seed, tag);
    logger_ << "Seed " << tag << (usable ? " queued: " : " not usable: ") << seed << std::endl;
    reply(false, usable ? "Seed queued" : "Seed not usable");
  }

  // Stops and joins the search's threads: the connection is done with it.
  void release_search() {
    if (!session_) return;
    std::shared_ptr<evo::Search_session> session = std::move(session_);
    session->request_stop();
    session.reset();
  }

  std::shared_ptr<asio::ssl::context> tls_;
  hv::Logger logger_;
  int workers_;
  std::shared_ptr<evo::Original_settings> settings_;
  std::shared_ptr<evo::Search_session> session_;
  std::int32_t participant_index_ = 0;
  std::int32_t participant_count_ = 0;
};

struct Search_server::Impl : std::enable_shared_from_this<Search_server::Impl> {
  Impl(const Server_options& options, std::ostream& log)
      : options(options), log(log), acceptor(io_service()) {
    tls = make_server_context(options.certificate_file, options.key_file);
    fingerprint = fingerprint_text(pem_fingerprint(read_file(options.certificate_file)));
    error_code error;
    const asio::ip::address address = asio::ip::make_address(options.host, error);
    if (error) throw std::runtime_error("Cannot listen on " + options.host + ": " + error.message());
    const tcp::endpoint endpoint(address, options.port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint, error);
    if (error)
      throw std::runtime_error("Cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " +
                               error.message());
    acceptor.listen();
    bound_port = acceptor.local_endpoint().port();
  }

  void accept() {
    auto connection = std::make_shared<Server_connection>(tls, log, "client " + std::to_string(++accepted),
                                                          options.workers);
    acceptor.async_accept(connection->socket(), [self = shared_from_this(), connection](const error_code& error) {
      if (error) return;  // the acceptor was closed
      {
        std::lock_guard lock(self->mutex);
        self->connections.remove_if([](const std::weak_ptr<Server_connection>& c) { return c.expired(); });
        self->connections.push_back(connection);
      }
      connection->start();
      self->accept();
    });
  }

  void close_all() {
    error_code ignored;
    acceptor.close(ignored);
    std::list<std::weak_ptr<Server_connection>> open;
    {
      std::lock_guard lock(mutex);
      open.swap(connections);
    }
    for (auto& weak : open)
      if (auto connection = weak.lock()) connection->close();
  }

  Server_options options;
  std::ostream& log;
  std::shared_ptr<asio::ssl::context> tls;
  std::string fingerprint;
  tcp::acceptor acceptor;
  std::uint16_t bound_port = 0;
  int accepted = 0;
  mutable std::mutex mutex;
  std::list<std::weak_ptr<Server_connection>> connections;
};

Search_server::Search_server(const Server_options& options, std::ostream& log)
    : impl_(std::make_shared<Impl>(options, log)) {}

Search_server::~Search_server() {
  try {
    stop();
  } catch (...) {
    // Destruction must not throw; stop reports nothing a caller could act on here.
  }
}

void Search_server::start() {
  asio::post(io_service(), [impl = impl_] { impl->accept(); });
}

void Search_server::stop() {
  asio::io_context* io = hv::global_io_service();
  if (io == nullptr || io->stopped()) return;
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  asio::post(*io, [impl = impl_, &done] {
    impl->close_all();
    done.set_value();
  });
  finished.wait();
}

std::string Search_server::host() const { return impl_->options.host; }
std::uint16_t Search_server::port() const { return impl_->bound_port; }
const std::string& Search_server::fingerprint() const { return impl_->fingerprint; }

int Search_server::open_connections() const {
  std::lock_guard lock(impl_->mutex);
  int count = 0;
  for (const auto& weak : impl_->connections)
    if (auto connection = weak.lock(); connection && connection->is_open()) ++count;
  return count;
}

}  // namespace net
