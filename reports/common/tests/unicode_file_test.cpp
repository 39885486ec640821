// UTF-16LE item files: the byte-order mark only for a file opened to be
// created and written, texts converted unit by unit and written back to
// back, and open failures raised as file exceptions with a failing HRESULT.
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "platform/com/win32_errors.h"
#include "reports/common/tests/report_test_folder.h"
#include "reports/common/unicode_file.h"

namespace {

using UnicodeFile = ReportTestFolder;

// An explicit list keeps embedded zero bytes, where a string built from a char pointer would end
// at the first one.
std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TEST_F(UnicodeFile, WritesTheMarkThenEachTextsUnitsBackToBack) {
  struct Case {
    const char* name;
    std::vector<YString> texts;
    std::string bytes;
  };
  // Values above Latin-1 show the byte order: U+2212 is written 12 22. U+1F4D0 does not fit one
  // unit, so it becomes the surrogate pair D83D DCD0, written 3D D8 D0 DC.
  const Case cases[] = {
      {"abc", {"abc"}, Bytes({0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0})},
      {"nothing written", {}, Bytes({0xFF, 0xFE})},
      {"an empty text", {""}, Bytes({0xFF, 0xFE})},
      {"two texts", {"a", "b\n"}, Bytes({0xFF, 0xFE, 'a', 0, 'b', 0, '\n', 0})},
      {"degree sign", {"\xC2\xB0"}, Bytes({0xFF, 0xFE, 0xB0, 0x00})},
      {"beyond Latin-1", {"\xE2\x88\x92"}, Bytes({0xFF, 0xFE, 0x12, 0x22})},
      {"outside the basic plane", {"\xF0\x9F\x93\x90"}, Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0xD0, 0xDC})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("item.htm");
    {
      CUnicodeFile file(path, CUnicodeFile::modeCreate | CUnicodeFile::modeWrite);
      for (const YString& text : c.texts) file.WriteText(text);
      // Closes explicitly; the next test leaves closing to the destructor.
      file.Close();
    }
    EXPECT_EQ(Read(path), c.bytes);
  }
}

TEST_F(UnicodeFile, CreatingEmptiesAnExistingFileAndOnlyCreateAndWriteWritesTheMark) {
  const std::string path = Path("item.htm");
  Write("item.htm", "old contents that must go");
  {
    // The flags are given as a plain number, so this also pins the value of kCreateAndWrite, on
    // which the mark depends.
    CUnicodeFile file(path, 0x1001);
    file.WriteText("x");
  }  // the destructor closes
  EXPECT_EQ(Read(path), Bytes({0xFF, 0xFE, 'x', 0}));

  struct Case {
    const char* name;
    uint32_t flags;
    std::string bytes;
  };
  // Without truncation the write starts at offset 0, so the two bytes of "y" replace the old mark
  // and the old "x" stays behind them. With create and read-write the file is emptied but gets no
  // mark.
  const Case cases[] = {
      {"create, read and write", CFile::modeCreate | CFile::modeReadWrite, Bytes({'y', 0})},
      {"create and write, keeping the bytes", CFile::modeCreate | CFile::modeWrite | CFile::modeNoTruncate,
       Bytes({'y', 0, 'x', 0})},
      {"write into an existing file", CFile::modeWrite, Bytes({'y', 0, 'x', 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the same four bytes, or its result would depend on the case
    // before it.
    Write("item.htm", Bytes({0xFF, 0xFE, 'x', 0}));
    {
      CUnicodeFile file(path, c.flags);
      file.WriteText("y");
    }
    EXPECT_EQ(Read(path), c.bytes);
  }
}

TEST_F(UnicodeFile, AFileThatCannotBeOpenedRaisesAFailureWithItsName) {
  const std::string missing_folder = Path("no such folder/item.htm");
  try {
    CUnicodeFile file(missing_folder, CUnicodeFile::kCreateAndWrite);
    FAIL() << "opened a file in a missing folder";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.GetFileName(), missing_folder);
    EXPECT_TRUE(FAILED(e.GetHResult()));
    // A missing folder is reported with the code for a missing file, so callers have one value to
    // expect for both.
    EXPECT_EQ(e.GetHResult(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  }
  // A link under the item's name is never written through.
  Write("target.txt", "keep");
  ASSERT_EQ(symlink(Path("target.txt").c_str(), Path("link.htm").c_str()), 0);
  EXPECT_THROW(CUnicodeFile(Path("link.htm"), CUnicodeFile::kCreateAndWrite), CFileException);
  // The untouched text shows that the open failed before it could empty the link's target.
  EXPECT_EQ(Read(Path("target.txt")), "keep");
}
