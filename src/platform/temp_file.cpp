#include "platform/temp_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "base/path_error.hpp"
#include "platform/environment.hpp"
#include "platform/system.hpp"

namespace quelora::platform {
namespace {

std::string randomPart() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{[] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string out(10, '0');
  for (char& c : out) c = kAlphabet[pick(rng)];
  return out;
}

}  // namespace

std::string TempDir() {
  if constexpr (kWindows) {
    // The order GetTempPath follows.
    for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
      if (auto dir = GetEnv(name); dir && !dir->empty()) return *dir;
    }
    if (auto root = GetEnv("SystemRoot"); root && !root->empty()) return *root + "\\Temp";
    return "C:\\Windows\\Temp";
  }
  if (auto dir = GetEnv("TMPDIR"); dir && !dir->empty()) return *dir;
  return "/tmp";
}

Result<TempFile> TempFile::Create(std::string_view dir, std::string_view pattern) {
  std::string folder = dir.empty() ? TempDir() : std::string(dir);
  if (pattern.find_first_of(kWindows ? "/\\" : "/") != std::string_view::npos) {
    return Fail("pattern contains path separator");
  }
  std::string prefix(pattern);
  std::string suffix;
  if (auto star = pattern.rfind('*'); star != std::string_view::npos) {
    prefix = std::string(pattern.substr(0, star));
    suffix = std::string(pattern.substr(star + 1));
  }
  if (!folder.empty() && folder.back() != '/' && !(kWindows && folder.back() == '\\')) {
    folder += '/';
  }
  // A clash with an existing name is retried with a new random part; anything else is final.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = folder + prefix + randomPart() + suffix;
    Result<File> file = File::Create(path, CreateMode::Exclusive, 0600);
    if (file) return TempFile(std::move(*file));
    if (const int err = base::ErrorNumber(file.error()); err != EEXIST) {
      return Fail(base::PathError("open", folder + prefix + "*" + suffix, err));
    }
  }
  return Fail("open " + folder + prefix + "*" + suffix + ": no unused name found");
}

Result<void> TempFile::Write(std::span<const std::uint8_t> data) {
  if (!file_.IsOpen()) return Fail("write " + Path() + ": file already closed");
  return file_.WriteAll({reinterpret_cast<const char*>(data.data()), data.size()});
}

Result<void> TempFile::Close() {
  if (!file_.IsOpen()) return Fail("close " + Path() + ": file already closed");
  return file_.Close();
}

}  // namespace quelora::platform
