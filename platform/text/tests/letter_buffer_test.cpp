#include "platform/text/letter_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf8_letters.h"

namespace {

using kv::text::CopyToBuffer;

// Into every size of buffer from none to more than enough: what is copied
// is a start of the text that ends between letters, as long as fits beside
// the closing zero.
TEST(LetterBuffer, CopiesWhatFitsCutBetweenLetters) {
  for (const std::string text : {"Zaun_Ecke", "Größe_Süd", "Οριόσημο", "测量点", "a\xF0\x9D\x84\x9Ez", "Gr\xF6\xDF" "e"}) {
    for (size_t size = 0; size <= text.size() + 2; ++size) {
      std::string buffer(size + 1, '#');
      const size_t copied = CopyToBuffer(text, buffer.data(), size);
      if (size == 0) {
        EXPECT_EQ(copied, 0u);
        EXPECT_EQ(buffer, "#");
        continue;
      }
      EXPECT_EQ(std::string(buffer.data(), copied), std::string(kv::text::CutToBytes(text, size - 1))) << text;
      EXPECT_EQ(buffer[copied], '\0') << text << " " << size;
      EXPECT_EQ(buffer[size], '#') << "written past the buffer: " << text << " " << size;
      // A letter longer than the room left is not begun.
      EXPECT_GE(copied + 4, std::min(size - 1, text.size())) << text << " " << size;
      if (kv::text::IsValidUtf8(text)) EXPECT_TRUE(kv::text::IsValidUtf8(std::string(buffer.data(), copied)));
    }
  }
  EXPECT_EQ(CopyToBuffer("text", nullptr, 8), 0u);
}

}  // namespace
