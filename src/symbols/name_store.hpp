#pragma once
// Storage for display names that differ from the stored ones.

#include <cstddef>
#include <string_view>
#include <vector>

namespace quelora::symbols {

// Keeps display names as text in large chunks that never move, so the views it hands out
// stay valid as long as the store lives, moves included. Not for concurrent use.
class NameStore {
 public:
  NameStore() = default;
  NameStore(NameStore&& other) noexcept;
  NameStore& operator=(NameStore&& other) noexcept;
  NameStore(const NameStore&) = delete;
  NameStore& operator=(const NameStore&) = delete;
  ~NameStore();

  // About how many bytes will be added: sizes the next chunk, so small sets stay small.
  void Expect(std::size_t bytes);
  // Keeps a copy of `text`.
  std::string_view Add(std::string_view text);
  // Takes over everything `other` keeps; views of it stay valid.
  void Absorb(NameStore&& other);
  std::size_t ChunkCount() const { return chunks_.size(); }

 private:
  struct Chunk {
    char* data;
    std::size_t size;
    bool huge;
  };
  void release();
  std::vector<Chunk> chunks_;
  char* next_ = nullptr;
  std::size_t room_ = 0;
  std::size_t chunk_size_ = 256;
};

}  // namespace quelora::symbols
