#include "text/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace text {
namespace {

// Every byte value at every place of a word, beside bytes that would
// carry into it if a sum overflowed: the word folds as its bytes do one
// by one.
template <typename Word>
void ExpectFoldsAsBytes() {
  for (std::size_t place = 0; place < sizeof(Word); ++place) {
    for (int value = 0; value < 256; ++value) {
      for (const int neighbour : {0x00, 0x7F, 0x80, 0xFF, int{'Z'}, int{'['}}) {
        unsigned char bytes[sizeof(Word)];
        std::memset(bytes, neighbour, sizeof bytes);
        bytes[place] = static_cast<unsigned char>(value);
        Word word;
        std::memcpy(&word, bytes, sizeof word);
        const Word folded = FoldLowerWord(word);
        unsigned char got[sizeof(Word)];
        std::memcpy(got, &folded, sizeof got);
        for (std::size_t i = 0; i < sizeof(Word); ++i) {
          ASSERT_EQ(got[i], static_cast<unsigned char>(FoldLower(static_cast<char>(bytes[i]))))
              << "byte " << value << " at " << place << " beside " << neighbour << ", byte " << i;
        }
      }
    }
  }
}

TEST(FoldLowerWord, FoldsEveryByteAsFoldLowerDoes) {
  ExpectFoldsAsBytes<std::uint64_t>();
  ExpectFoldsAsBytes<std::uint32_t>();
}

TEST(FoldLower, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(FoldLower('A'), 'a');
  EXPECT_EQ(FoldLower('Z'), 'z');
  EXPECT_EQ(FoldLower('@'), '@');
  EXPECT_EQ(FoldLower('['), '[');
  EXPECT_EQ(FoldLower('\xC4'), '\xC4');  // no code page folds bytes of 0x80 and above
  EXPECT_EQ(FoldUpper('a'), 'A');
  EXPECT_EQ(FoldUpper('{'), '{');
}

}  // namespace
}  // namespace text
