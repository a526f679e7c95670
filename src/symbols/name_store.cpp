#include "symbols/name_store.hpp"

#include <algorithm>
#include <utility>

#include "platform/memory.hpp"

namespace quelora::symbols {

NameStore::NameStore(NameStore&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      next_(std::exchange(other.next_, nullptr)),
      room_(std::exchange(other.room_, 0)),
      chunk_size_(other.chunk_size_) {
  other.chunks_.clear();
}

NameStore& NameStore::operator=(NameStore&& other) noexcept {
  if (this != &other) {
    release();
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    next_ = std::exchange(other.next_, nullptr);
    room_ = std::exchange(other.room_, 0);
    chunk_size_ = other.chunk_size_;
  }
  return *this;
}

NameStore::~NameStore() { release(); }

void NameStore::release() {
  for (const Chunk& c : chunks_) {
    if (c.huge) {
      platform::UnmapHuge(c.data, c.size);
    } else {
      delete[] c.data;
    }
  }
  chunks_.clear();
  next_ = nullptr;
  room_ = 0;
}

void NameStore::Expect(std::size_t bytes) {
  chunk_size_ = std::clamp<std::size_t>(bytes, 256, platform::kHugePageSize);
}

std::string_view NameStore::Add(std::string_view text) {
  if (text.size() > room_) {
    const std::size_t want = std::max(chunk_size_, text.size());
    Chunk c{nullptr, want, false};
    // Whole huge pages for large sets: a few page faults instead of hundreds per chunk.
    if (want >= platform::kHugePageSize) {
      const std::size_t rounded =
          (want + platform::kHugePageSize - 1) & ~(platform::kHugePageSize - 1);
      if (void* p = platform::MapHuge(rounded)) c = Chunk{static_cast<char*>(p), rounded, true};
    }
    if (c.data == nullptr) c.data = new char[want];
    chunks_.push_back(c);
    next_ = c.data;
    room_ = c.size;
    chunk_size_ = platform::kHugePageSize;
  }
  std::copy(text.begin(), text.end(), next_);
  const std::string_view kept(next_, text.size());
  next_ += text.size();
  room_ -= text.size();
  return kept;
}

void NameStore::Absorb(NameStore&& other) {
  if (other.chunks_.empty()) return;
  // Keep filling our own current chunk; the other's chunks are only held.
  chunks_.insert(chunks_.begin(), other.chunks_.begin(), other.chunks_.end());
  other.chunks_.clear();
  other.next_ = nullptr;
  other.room_ = 0;
}

}  // namespace quelora::symbols
