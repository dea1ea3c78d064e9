// Writes a generated Whisper model (see support/ggml_model_writer.hpp), e.g.
// to stand in for "ggml-tiny.bin" in a models folder during end-to-end runs:
//   zuna_write_whisper_model <path> [tiny|mini] [seed]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/ggml_model_writer.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s <path> [tiny|mini] [seed]\n", argv[0]);
    return 2;
  }
  const std::string size = argc > 2 ? argv[2] : "tiny";
  if (size != "tiny" && size != "mini") {
    std::fprintf(stderr, "unknown size `%s` (tiny or mini)\n", size.c_str());
    return 2;
  }
  const auto dims =
      size == "tiny" ? rara::testing::WhisperDims::tiny() : rara::testing::WhisperDims::mini();
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  const auto written = rara::testing::write_ggml_whisper_model(argv[1], dims, seed);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  std::printf("%s: %llu bytes\n", argv[1], static_cast<unsigned long long>(*written));
  return 0;
}
