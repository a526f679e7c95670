// zip_bench <source dir> <archive> [buffer bytes]
// Packs the tree with CreateZip (or with the given write-buffer size) and prints the elapsed
// wall-clock seconds on standard output.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/create_zip.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s <source dir> <archive> [buffer bytes]\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  quelora::Result<void> r;
  if (argc == 4) {
    quelora::util::ZipWriterOptions options;
    options.bufferSize = std::strtoull(argv[3], nullptr, 10);
    r = quelora::testsupport::CreateZipWithOptions(argv[1], argv[2], options);
  } else {
    r = quelora::testsupport::CreateZip(argv[1], argv[2]);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!r) {
    std::fprintf(stderr, "CreateZip failed: %s\n", r.error().message().c_str());
    return 1;
  }
  std::printf("%.3f\n", elapsed.count());
  return 0;
}
