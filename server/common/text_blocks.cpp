/*
 * Holds a text as a list of memory blocks and recycles those of the standard size through one
 * shared pool. Append gets space from Room, copies into it and reports the new end to Wrote.
 * Clear, also run by the destructor and move assignment, hands blocks back. Only the pool is
 * locked, so threads must not change one TTextBlocks at the same time.
 */
#include "common/text_blocks.h"

#include <algorithm>
#include <mutex>

namespace varenda {
namespace {

// Below the allocator's threshold for mapping fresh pages, so a freed block is reused.
constexpr size_t kBlockCapacity = 64 * 1024;
// What the pool keeps at most: a few long answers' worth (16 MB). Beyond it blocks are freed.
constexpr size_t kMaxPooledBlocks = 256;

class TBlockPool {
 public:
  std::unique_ptr<char[]> Get() {
    {
      const std::lock_guard<std::mutex> lock(FLock);
      if (!FFree.empty()) {
        std::unique_ptr<char[]> block = std::move(FFree.back());
        FFree.pop_back();
        return block;
      }
    }
    // Reached after the lock is released, so other threads do not wait for the allocator.
    return std::make_unique_for_overwrite<char[]>(kBlockCapacity);
  }

  void Put(std::unique_ptr<char[]> block) {
    const std::lock_guard<std::mutex> lock(FLock);
    // With the pool full, the block stays in the parameter and is freed with it.
    if (FFree.size() < kMaxPooledBlocks)
      FFree.push_back(std::move(block));
  }

 private:
  std::mutex FLock;
  std::vector<std::unique_ptr<char[]>> FFree;  // guarded by FLock
};

TBlockPool& Pool() {
  static TBlockPool pool;
  return pool;
}

}  // namespace

TTextBlocks::~TTextBlocks() {
  Clear();
}

TTextBlocks::TTextBlocks(TTextBlocks&& other) noexcept : FBlocks(std::move(other.FBlocks)) {
  other.FBlocks.clear();
}

TTextBlocks& TTextBlocks::operator=(TTextBlocks&& other) noexcept {
  if (this != &other) {
    // Returns the old blocks to the pool; assigning over them would free them.
    Clear();
    FBlocks = std::move(other.FBlocks);
    other.FBlocks.clear();
  }
  return *this;
}

// Clear tells pooled blocks by Capacity alone, so an oversized block must record its own size.
char* TTextBlocks::NewBlock(size_t bytes) {
  if (bytes <= kBlockCapacity)
    FBlocks.push_back({Pool().Get(), 0, kBlockCapacity});
  else
    FBlocks.push_back({std::make_unique_for_overwrite<char[]>(bytes), 0, bytes});
  return FBlocks.back().Data.get();
}

void TTextBlocks::Append(std::string_view text) {
  if (text.empty())
    return;
  char* room = Room(text.size());
  std::copy(text.begin(), text.end(), room);
  Wrote(room + text.size());
}

size_t TTextBlocks::Size() const {
  size_t size = 0;
  for (const TBlock& block : FBlocks)
    size += block.Size;
  return size;
}

std::string_view TTextBlocks::Block(size_t index) const {
  const TBlock& block = FBlocks.at(index);
  return {block.Data.get(), block.Size};
}

std::string TTextBlocks::Join() const {
  std::string text;
  text.reserve(Size());
  for (const TBlock& block : FBlocks)
    text.append(block.Data.get(), block.Size);
  return text;
}

void TTextBlocks::Clear() {
  for (TBlock& block : FBlocks) {
    if (block.Capacity == kBlockCapacity)
      Pool().Put(std::move(block.Data));
  }
  FBlocks.clear();
}

}  // namespace varenda
