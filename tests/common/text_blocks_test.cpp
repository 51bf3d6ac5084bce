#include "common/text_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace varenda {
namespace {

// Appends `text` the way the writers do: room first, then the end of what was written.
void Append(TTextBlocks& blocks, const std::string& text) {
  char* out = blocks.Room(text.size());
  std::memcpy(out, text.data(), text.size());
  blocks.Wrote(out + text.size());
}

std::string Piece(size_t size, char first) {
  std::string text(size, ' ');
  for (size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>(first + i % 23);
  return text;
}

TEST(TextBlocksTest, JoinedTextIsWhatWasWrittenWhateverTheSizes) {
  // Pieces that fill a block exactly, cross block ends, exceed a block, and are empty.
  const size_t sizes[] = {1, 65535, 1, 65536, 0, 70000, 3, 200000, 17};
  TTextBlocks blocks;
  std::string expected;
  char first = 'a';
  for (size_t size : sizes) {
    const std::string piece = Piece(size, first++);
    Append(blocks, piece);
    expected += piece;
  }
  EXPECT_EQ(blocks.Size(), expected.size());
  EXPECT_GT(blocks.BlockCount(), 3u);
  EXPECT_EQ(blocks.Join(), expected);
  std::string fromBlocks;
  for (size_t i = 0; i < blocks.BlockCount(); ++i)
    fromBlocks += blocks.Block(i);
  EXPECT_EQ(fromBlocks, expected);
}

TEST(TextBlocksTest, PooledBlocksAreNeverShared) {
  TTextBlocks first;
  for (int i = 0; i < 40; ++i)
    Append(first, Piece(10000, 'a'));
  const std::string firstText = first.Join();
  TTextBlocks moved = std::move(first);
  EXPECT_EQ(first.Size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from text is empty

  // Blocks freed by one text are taken by the next; a text still alive keeps its own.
  TTextBlocks freed;
  for (int i = 0; i < 40; ++i)
    Append(freed, Piece(10000, 'k'));
  freed.Clear();
  EXPECT_EQ(freed.Size(), 0u);
  TTextBlocks second;
  std::string secondText;
  for (int i = 0; i < 40; ++i) {
    const std::string piece = Piece(10000, 'A');
    Append(second, piece);
    secondText += piece;
  }
  EXPECT_EQ(moved.Join(), firstText);
  EXPECT_EQ(second.Join(), secondText);
}

}  // namespace
}  // namespace varenda
