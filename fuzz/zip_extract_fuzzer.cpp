// libFuzzer target: arbitrary bytes as a mini-program ZIP, extracted into a scratch
// directory. Every input must end in an extraction or an error: no crash, no abort, no leak,
// and nothing may land outside the destination (the scratch directory holds only the ZIP
// and the destination afterwards, and no link is ever created).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>

#include "util/zip_extract.hpp"

namespace fs = std::filesystem;

namespace {

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};

// The destination sits two levels below the scratch directory, so that names climbing out
// of it by one or two levels land where the check below looks.
const fs::path& Scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quelora-zip-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d / "a" / "b");
    return d;
  }();
  return dir;
}

bool Below(const fs::path& p, const fs::path& dir) {
  const auto rel = p.lexically_relative(dir);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path scratch = Scratch();
  const fs::path root = scratch / "a" / "b";
  const fs::path zip = root / "in.zip";
  const fs::path dest = root / "out";
  {
    std::ofstream f(zip, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  NullBuffer sink;
  std::ostream out(&sink);
  // Small limits, as a run sets them: an input must not fill the disk or take long.
  quelora::util::ZipLimits limits;
  limits.max_bytes = 1 << 20;
  limits.max_entries = 1000;
  (void)quelora::util::ExtractZip(zip.string(), dest.string(), out, limits);

  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(scratch, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    const bool expected =
        p == scratch / "a" || p == root || p == zip || p == dest || Below(p, dest);
    if (!expected || it->is_symlink(ec)) std::abort();  // landed outside, or a link was made
    // Directories made without owner access would stop the walk and the clean-up.
    if (it->is_directory(ec)) ::chmod(p.c_str(), 0700);
  }
  fs::remove_all(dest, ec);
  return 0;
}
