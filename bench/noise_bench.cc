// How many bytes of noise a second each way of showing it can produce.
//
// Run: build/trevallion_bench (configure with -DTREVALLION_BENCH=ON).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/noise_pace.h"
#include "console/noise_pictures.h"
#include "console/posix/posix_console.h"
#include "noise/noise.h"

namespace trevallion {
namespace {

// A descriptor on /dev/null, which takes every write whole at once as a
// pipe with a fast reader would, so that only the program's side is timed.
class null_device {
 public:
  null_device() : fd_(::open("/dev/null", O_RDWR)) {}
  ~null_device() { ::close(fd_); }
  null_device(const null_device&) = delete;
  null_device& operator=(const null_device&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A burst drawn from the generator as `noise_source` draws it (its length,
// then its bytes) and written through the console as raw bytes, as when
// output is a pipe or a file: the draws and the output path.
void burst_to_pipe(benchmark::State& state) {
  null_device sink;
  if (sink.fd() < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  console_streams streams;
  streams.input_fd = streams.output_fd = streams.error_fd = sink.fd();
  posix_console console(streams);
  generator values;
  std::vector<unsigned char> burst;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    burst.resize(static_cast<std::size_t>(values.next()));
    draw_noise_bytes(values, burst);
    console.write_noise(burst);
    bytes += static_cast<std::int64_t>(burst.size());
  }
  benchmark::DoNotOptimize(console.finish());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(burst_to_pipe);

// Noise bytes turned into the pictures a terminal is sent, one slice of a
// burst at a time as the console does; counted in noise bytes, not in the
// bytes of their pictures.
void burst_as_glyphs(benchmark::State& state, noise_style style) {
  generator values;
  std::vector<unsigned char> bytes(noise_slice_size);
  draw_noise_bytes(values, bytes);
  noise_picture_table table(style);
  std::string pictures;
  for (auto _ : state) {
    pictures.clear();
    table.append(bytes, pictures);
    benchmark::DoNotOptimize(pictures.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(burst_as_glyphs, utf8, noise_style::utf8);
BENCHMARK_CAPTURE(burst_as_glyphs, ascii, noise_style::ascii);

}  // namespace
}  // namespace trevallion
