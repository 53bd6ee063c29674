// The search protocol's payloads.
//
//   NetSettingsPayload/compress2, /frame      a 10 MB settings text: zlib alone against the
//                                             payload block (framing should add at most 10 %)
//   NetSettingsPayload/uncompress, /unframe   the same back
//   NetProgressRecord/encode, /decode         a progress record with 200 front solutions:
//                                             archive + block, and block + load (at most 20 ms
//                                             each, a small share of the 400 ms poll)

#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "net/payload.hpp"
#include "net/wire_records.hpp"
#include "register_ops.hpp"
#include "utility/archive_io.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sstream>
#include <string>

namespace {

namespace op = math::op;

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
  std::string out(compressBound(text.size()), '\0');
  for (auto _ : state) {
    uLongf size = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
              Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(size);
  }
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
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    uLongf size = out.size();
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
  evo::Training_front training;
  for (int k = 0; k < 200; ++k) {
    evo::Individual<evo::Solution> x;
    math::Bytecode b;
    b.ops = {input(0),  real(1.0 + k), ins(op::MULTIPLY, 0, 1), ins(op::SIN, 2),         input(1),
             input(2),  ins(op::MULTIPLY, 4, 5), ins(op::ADD, 3, 6), real(3.5), ins(op::DIVIDE, 0, 8),
             ins(op::EXP, 9), ins(op::SUBTRACT, 7, 10)};
    x.encoding.equations.push_back(b);
    x.fitness = 1.0 / (k + 1);
    x.age = k;
    training.insert(x, 1.0 / (k + 1), k);
  }
  evo::Search_progress progress(123456789, 4321, 8);
  progress.tracker.set_fronts(training, training);
  return progress;
}

void encode_progress(benchmark::State& state) {
  const evo::Search_progress progress = progress_with_200_solutions();
  for (auto _ : state) benchmark::DoNotOptimize(net::compress_payload(net::record_text(progress)));
}
BENCHMARK(encode_progress)->Name("NetProgressRecord/encode")->Unit(benchmark::kMillisecond);

void decode_progress(benchmark::State& state) {
  const std::string block = net::compress_payload(net::record_text(progress_with_200_solutions()));
  for (auto _ : state) {
    evo::Search_progress loaded;
    net::load_record(net::decompress_payload(block), loaded);
    benchmark::DoNotOptimize(loaded.evaluations);
  }
}
BENCHMARK(decode_progress)->Name("NetProgressRecord/decode")->Unit(benchmark::kMillisecond);

}  // namespace
