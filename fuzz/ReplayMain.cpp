// Runs a fuzz target once on each file named, or on each file in a folder
// named, as libFuzzer does with a corpus: the seeds become plain tests in a
// build without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size);

namespace {

void RunOne(const std::filesystem::path& File) {
  std::ifstream In(File, std::ios::binary);
  std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

}  // namespace

int main(int ArgumentCount, char** Arguments) {
  int Runs = 0;
  for (int I = 1; I < ArgumentCount; ++I) {
    std::filesystem::path Path(Arguments[I]);
    if (std::filesystem::is_directory(Path)) {
      for (const auto& Entry : std::filesystem::directory_iterator(Path)) {
        if (!Entry.is_regular_file()) continue;
        RunOne(Entry.path());
        ++Runs;
      }
    } else {
      RunOne(Path);
      ++Runs;
    }
  }
  std::printf("%d inputs run\n", Runs);
  return Runs > 0 ? 0 : 1;
}
