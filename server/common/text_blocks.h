#pragma once
// Text kept in the blocks it was written in. A long answer is written block by block and sent
// block by block: one string grown to megabytes would be copied and faulted in page by page
// several times over. Blocks of the usual size go back to a pool shared by all threads when the
// text is done with, so the next long answer writes into memory that is already mapped.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varenda {

class TTextBlocks {
 public:
  TTextBlocks() = default;
  ~TTextBlocks();
  TTextBlocks(TTextBlocks&& other) noexcept;
  TTextBlocks& operator=(TTextBlocks&& other) noexcept;
  TTextBlocks(const TTextBlocks&) = delete;
  TTextBlocks& operator=(const TTextBlocks&) = delete;

  // Room for `bytes` more bytes at the end of the text; Wrote tells where the writing ended.
  // The pointer is valid until the next Room.
  char* Room(size_t bytes) {
    if (!FBlocks.empty() && FBlocks.back().Capacity - FBlocks.back().Size >= bytes)
      return FBlocks.back().Data.get() + FBlocks.back().Size;
    return NewBlock(bytes);
  }
  void Wrote(const char* end) {
    TBlock& block = FBlocks.back();
    block.Size = static_cast<size_t>(end - block.Data.get());
  }

  void Append(std::string_view text);

  size_t Size() const;
  size_t BlockCount() const { return FBlocks.size(); }
  std::string_view Block(size_t index) const;
  std::string Join() const;
  // Empties the text; its blocks go back to the pool.
  void Clear();

 private:
  struct TBlock {
    std::unique_ptr<char[]> Data;
    size_t Size = 0;
    size_t Capacity = 0;
  };
  std::vector<TBlock> FBlocks;  // the last one is being written

  char* NewBlock(size_t bytes);
};

}  // namespace varenda
