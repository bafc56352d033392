// The key decoder over a long stream of keys as terminals send them.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "console/KeyDecoder.h"

namespace {

// 64 KiB of plain keys, cursor and function keys in their several
// encodings, and sequences of no known key, which are swallowed.
std::string MixedKeys() {
  const std::string_view Keys[] = {
      "a",       "Z",         "1",      "\r",        "\x1b[A",  "\x1b[B",   "\x1b[C",
      "\x1b[D",  "\x1bOA",    "\x1bOD", "\x1bOP",    "\x1bOQ",  "\x1b[11~", "\x1b[12~",
      "\x1b[[A", "\x1b[1;5C", "\x7f",   "\x1b[200~", "\x1b[3~", " ",        "\t",
  };
  constexpr std::size_t Size = 64 * 1024;
  std::string Stream;
  for (std::size_t I = 0;; ++I) {
    std::string_view Key = Keys[I % std::size(Keys)];
    if (Stream.size() + Key.size() > Size) break;
    Stream += Key;
  }
  Stream.resize(Size, 'x');
  return Stream;
}

void DecodeKeyStream(benchmark::State& State) {
  const std::string Stream = MixedKeys();
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Stream.data());
  int64_t Keys = 0;
  for (auto _ : State) {
    std::size_t At = 0;
    while (At < Stream.size()) {
      TDecodedKey Key = DecodeKey(Bytes + At, Stream.size() - At, false);
      if (Key.Status == TDecodeStatus::NeedMore) Key = DecodeKey(Bytes + At, Stream.size() - At, true);
      if (Key.Used == 0) {
        State.SkipWithError("the decoder took no byte");
        return;
      }
      At += Key.Used;
      Keys += Key.Status == TDecodeStatus::Key;
    }
    benchmark::DoNotOptimize(At);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Stream.size()));
  State.SetItemsProcessed(Keys);
}
BENCHMARK(DecodeKeyStream)->Unit(benchmark::kMicrosecond);

}  // namespace
