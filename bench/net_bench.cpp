// The search protocol's payloads.
//
//   NetSettingsPayload/compress2, /frame      a 10 MB settings text: zlib alone against the
//                                             payload block (framing should add at most 10 %)
//   NetSettingsPayload/uncompress, /unframe   the same back
//   NetProgressRecord/encode, /decode         a progress record with 200 front solutions:
//                                             archive + block, and block + load (at most 20 ms
//                                             each, a small share of the 400 ms poll)
//   NetPollRoundTrip                          401 out to a loopback TLS peer, that record in,
//                                             merged into the connection's progress (at most
//                                             50 ms)
//   NetCollectProgress                        the search client's combined progress over a local
//                                             search and two connections with 200-solution
//                                             trackers, the interface's 500 ms poll (at most 20 ms)

#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "net/client.hpp"
#include "net/client_connection.hpp"
#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "support/protocol_frames.hpp"
#include "support/scripted_peer.hpp"
#include "support/test_pki.hpp"
#include "utility/io_service.hpp"
#include "utility/system_info.hpp"
#include "net/wire_records.hpp"
#include "register_ops.hpp"
#include "utility/archive_io.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <thread>

namespace {

namespace op = math::op;

// The lambda runs once, on the first call, and the text then stays for the whole process. The four
// settings benchmarks fetch it before their timed loops, so building it is not measured and all of
// them work on the same bytes.
const std::string& settings_text() {
  static const std::string text = [] {
    // About 10 MB of archive text: the example data grown to enough rows.
    const evo::Original_settings settings = evo::Original_settings::create_default(240000, 3, false);
    std::ostringstream out;
    hv::save_text_archive(out, settings);
    return out.str();
  }();
  return text;
}

void compress2_alone(benchmark::State& state) {
  const std::string& text = settings_text();
  // compressBound gives zlib's worst-case output length, so the buffer is large enough even for
  // text that does not shrink, and it is allocated outside the timing.
  std::string out(compressBound(text.size()), '\0');
  for (auto _ : state) {
    // compress2 reads size as the room available and overwrites it with the compressed length, so
    // it has to be set back to the full capacity on every pass.
    uLongf size = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
              Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(size);
  }
  // The rate counts uncompressed bytes here and in the three benchmarks below, so zlib alone and
  // the payload block can be compared directly in both directions.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(compress2_alone)->Name("NetSettingsPayload/compress2")->Unit(benchmark::kMillisecond);

void frame(benchmark::State& state) {
  const std::string& text = settings_text();
  for (auto _ : state) benchmark::DoNotOptimize(net::compress_payload(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(frame)->Name("NetSettingsPayload/frame")->Unit(benchmark::kMillisecond);

void uncompress_alone(benchmark::State& state) {
  const std::string& text = settings_text();
  const std::string block = net::compress_payload(text);
  // uncompress cannot grow its output, so the buffer takes its length from the original text.
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    uLongf size = out.size();
    // The zlib stream begins 4 bytes into the block. The pointer moves on by 4 and the length
    // drops by 4; passing the whole block would make zlib reject the data at its header.
    uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(block.data() + 4),
               block.size() - 4);
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(uncompress_alone)->Name("NetSettingsPayload/uncompress")->Unit(benchmark::kMillisecond);

void unframe(benchmark::State& state) {
  const std::string& text = settings_text();
  const std::string block = net::compress_payload(text);
  for (auto _ : state) benchmark::DoNotOptimize(net::decompress_payload(block));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(unframe)->Name("NetSettingsPayload/unframe")->Unit(benchmark::kMillisecond);

using plx_bench::ins;
using plx_bench::input;
using plx_bench::real;

// Front members of some size: sin(x0 * c) + x1 * x2 - exp(x0 / 3.5).
evo::Search_progress progress_with_200_solutions() {
  // One front of 200 distinct members. As k grows, the first value given to insert falls while the
  // second rises: k = 0 gives 1 and 0, k = 199 gives 0.005 and 199. No member is therefore lower
  // than another in both.
  evo::Training_front training;
  for (int k = 0; k < 200; ++k) {
    evo::Individual<evo::Solution> x;
    math::Bytecode b;
    // Operands are indices of earlier instructions, so the order of the list matters. Instruction
    // 2 multiplies 0 and 1, 3 takes its sine, 7 adds the product held in 6, and 11 subtracts the
    // exponential in 10. Instruction 0 is read twice, by 2 and by 9. The constant 1.0 + k makes
    // each program different.
    b.ops = {input(0),  real(1.0 + k), ins(op::MULTIPLY, 0, 1), ins(op::SIN, 2),         input(1),
             input(2),  ins(op::MULTIPLY, 4, 5), ins(op::ADD, 3, 6), real(3.5), ins(op::DIVIDE, 0, 8),
             ins(op::EXP, 9), ins(op::SUBTRACT, 7, 10)};
    x.encoding.equations.push_back(b);
    x.fitness = 1.0 / (k + 1);
    x.age = k;
    training.insert(x, 1.0 / (k + 1), k);
  }
  evo::Search_progress progress(123456789, 4321, 8);
  // The same front serves as both arguments, so the tracker is handed the 200 solutions twice.
  progress.tracker.set_fronts(training, training);
  return progress;
}

void encode_progress(benchmark::State& state) {
  const evo::Search_progress progress = progress_with_200_solutions();
  // record_text is inside the loop, so writing the archive is timed together with the compression.
  for (auto _ : state) benchmark::DoNotOptimize(net::compress_payload(net::record_text(progress)));
}
BENCHMARK(encode_progress)->Name("NetProgressRecord/encode")->Unit(benchmark::kMillisecond);

void decode_progress(benchmark::State& state) {
  const std::string block = net::compress_payload(net::record_text(progress_with_200_solutions()));
  for (auto _ : state) {
    // A fresh record for each pass keeps one load from starting on the fronts left by the previous
    // one; its construction and destruction are part of the time.
    evo::Search_progress loaded;
    net::load_record(net::decompress_payload(block), loaded);
    benchmark::DoNotOptimize(loaded.evaluations);
  }
}
BENCHMARK(decode_progress)->Name("NetProgressRecord/decode")->Unit(benchmark::kMillisecond);

void poll_round_trip(benchmark::State& state) {
  using plx_test::Peer_step;
  // Must match the Iterations(100) of the registration below. With more iterations than scripted
  // replies, the timed loop would wait forever for a count that never comes.
  constexpr int rounds = 100;
  // Declared first so that it is destroyed last, after the peer and the connection that depend on
  // it.
  hv::Global_io_service_guard io(true);
  const std::string ok_frame = plx_test::record_frame(net::Error_code(false, "ok"));
  std::vector<Peer_step> script = {Peer_step::read_bytes(4),
                                   Peer_step::write(plx_test::command_frame(net::search_server_answer)),
                                   Peer_step::read_frame(true), Peer_step::write(ok_frame),
                                   Peer_step::read_frame(true), Peer_step::write(ok_frame)};
  evo::Search_progress reply = progress_with_200_solutions();
  // One reply more than the timed rounds: the first is used up before timing starts, so the
  // handshake and the two acknowledged records stay out of the result. Each reply carries its own
  // number in evaluations, which lets the waiting loops tell one reply from the next.
  for (int i = 1; i <= rounds + 1; ++i) {
    reply.evaluations = i;
    script.push_back(Peer_step::read_bytes(4));
    script.push_back(Peer_step::write(plx_test::record_frame(reply)));
  }
  script.push_back(Peer_step::await_close());
  const auto& pki = plx_test::test_pki();
  plx_test::Scripted_peer peer(script, &pki.server);
  plx_test::Pem_directory files;
  auto tls = std::make_shared<net::Client_tls_context>(net::Peer_trust{files.write("ca.pem", pki.ca.certificate), {}});
  auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
  auto log = std::make_shared<hv::Logger>("", false);
  auto connection = net::Client_connection::create(tls, "127.0.0.1", peer.port(), {}, settings, log, 1, 1,
                                                   net::Connection_timings{std::chrono::milliseconds(1000),
                                                                           std::chrono::milliseconds(0)});
  // The connection updates its progress while this thread is watching it, so each read takes the
  // connection's mutex.
  const auto evaluations = [&] {
    std::lock_guard lock(connection->state_mutex);
    return connection->progress.evaluations;
  };
  connection->start();
  while (evaluations() < 1) std::this_thread::yield();
  // Reply 1 has arrived by now. The first pass waits for 2 and the hundredth for 101, the last
  // number in the script. The loop sends nothing itself; the connection keeps polling on its own
  // once started.
  std::int64_t target = 1;
  for (auto _ : state) {
    ++target;
    while (evaluations() < target) std::this_thread::yield();
  }
  // The wait after closing keeps the peer, the certificate directory and the I/O service alive
  // until the connection reports that it is no longer open.
  connection->closed = true;
  connection->close();
  while (connection->is_open()) std::this_thread::yield();
}
BENCHMARK(poll_round_trip)->Name("NetPollRoundTrip")->Iterations(100)->Unit(benchmark::kMillisecond);

void collect_progress(benchmark::State& state) {
  using plx_test::Peer_step;
  hv::Global_io_service_guard io(true);
  hv::set_worker_thread_override(1);
  const std::string ok_frame = plx_test::record_frame(net::Error_code(false, "ok"));
  const std::string reply = plx_test::record_frame(progress_with_200_solutions());
  // Each peer answers a single poll and then only waits for the close, so the remote progress
  // stays at the one 200-solution record while collecting is timed.
  const std::vector<Peer_step> script = {
      Peer_step::read_bytes(4),   Peer_step::write(plx_test::command_frame(net::search_server_answer)),
      Peer_step::read_frame(true), Peer_step::write(ok_frame),
      Peer_step::read_frame(true), Peer_step::write(ok_frame),
      Peer_step::read_bytes(4),   Peer_step::write(reply),
      Peer_step::await_close()};
  const auto& pki = plx_test::test_pki();
  plx_test::Scripted_peer first(script, &pki.server);
  plx_test::Scripted_peer second(script, &pki.server);
  plx_test::Pem_directory files;
  std::ostringstream log;
  {
    // The inner block destroys the client before the peers, the log stream it was given and the
    // worker thread override go away.
    net::Client client(log, net::Peer_trust{files.write("ca.pem", pki.ca.certificate), {}});
    auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
    client.set_original_settings(settings);
    client.start({{"127.0.0.1", first.port()}, {"127.0.0.1", second.port()}}, 2, true, 0, 3);
    // Timing starts only when both connections hold a reply; earlier passes would combine empty
    // progress and look too cheap.
    while (client.connection_progress(0).evaluations == 0 || client.connection_progress(1).evaluations == 0)
      std::this_thread::yield();
    for (auto _ : state) benchmark::DoNotOptimize(client.collect_progress().evaluations);
    client.stop_now();
  }
  // The override outlives this function unless it is reset, and would carry over to whatever runs
  // next in the process.
  hv::set_worker_thread_override(0);
}
BENCHMARK(collect_progress)->Name("NetCollectProgress")->Unit(benchmark::kMillisecond);

}  // namespace
