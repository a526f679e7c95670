#include "util/file_crc.hpp"

#include <zlib.h>

#include <map>
#include <mutex>
#include <tuple>

namespace quelora::util {
namespace {

using Key = std::tuple<dev_t, ino_t, off_t, int64_t, int64_t, int64_t, int64_t>;

Key keyOf(const struct stat& st) {
  return {st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

struct Noted {
  std::mutex mu;
  std::map<Key, uint32_t> crcs;
};

Noted& noted() {
  // Never destroyed: writers on worker threads may still note while statics go away.
  static Noted* n = new Noted;
  return *n;
}

}  // namespace

uint32_t Crc32(uint32_t crc, std::string_view bytes) {
  return static_cast<uint32_t>(
      crc32_z(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  return static_cast<uint32_t>(crc32_combine64(crcA, crcB, static_cast<z_off64_t>(lengthB)));
}

void NoteFileCrc(const struct stat& st, uint32_t crc) {
  Noted& n = noted();
  std::lock_guard lock(n.mu);
  n.crcs[keyOf(st)] = crc;
}

std::optional<uint32_t> KnownFileCrc(const struct stat& st) {
  Noted& n = noted();
  std::lock_guard lock(n.mu);
  auto it = n.crcs.find(keyOf(st));
  if (it == n.crcs.end()) return std::nullopt;
  return it->second;
}

}  // namespace quelora::util
