/*
 * Checks the exact bytes of written documents and what a write leaves on disk.
 * ComposeExchangeXMLDocument builds a document in memory; its output is compared with literal text
 * first and then serves as the reference for the file writer and the stream writer. The file tests
 * hold the writer to a rule: the target keeps its old content until the new document is complete,
 * and no temporary file stays behind. Failures are provoked with a missing folder, a folder in the
 * target's place and a POSIX file size limit.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/exchange_xml_schema.h"
#include "platform/testing/temp_folder.h"
#include "platform/com/memory.h"
#include "platform/com/win32_errors.h"

namespace {

// The file bytes a UTF-8 text stands for: byte-order mark, then UTF-16LE.
std::string Utf16File(const std::string& text) {
  // The byte-order mark U+FEFF, low byte first.
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : Utf8ToUtf16(text)) {
    // Shifting fixes the order whatever the machine's own: U+00E9 becomes E9 00. Characters above
    // U+FFFF arrive as two units, so U+1F600 becomes 3D D8 00 DE.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Has no line end of its own; the expected texts add the CR LF.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

// AddChild takes the element over and returns a plain pointer, which is valid only while the
// parent lives.
std::unique_ptr<TExchangeXMLElement> Element(int32_t kind) { return std::make_unique<TExchangeXMLElement>(kind); }

// Counts direct entries, subfolders included, without descending into them.
size_t FilesIn(const TempFolder& folder) {
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++files;
  return files;
}

TEST(ExchangeXMLDocument, WritesAnEmptyRootAsDeclarationAndOneEmptyElement) {
  const TExchangeXMLElement root(kXmlRData);
  EXPECT_EQ(ComposeExchangeXMLDocument(root), Utf16File(std::string(kDeclaration) + "\r\n<RData/>\r\n"));
}

TEST(ExchangeXMLDocument, LaysElementsOutWithCrLfAroundEveryElement) {
  TExchangeXMLElement root(kXmlRData);
  root.SetInt(kXaStatus, kXmlStatusUpdated);
  root.SetText(kXaName, "Job1");
  auto* layer = root.AddChild(Element(kXmlLayer));
  // Name, id and status are set in this order but written as status, id, Name: the output order is
  // fixed and does not follow the calls.
  layer->SetText(kXaName, "0");
  layer->SetInt(kXaId, 3);
  layer->SetInt(kXaStatus, kXmlStatusNew);
  EXPECT_EQ(ComposeExchangeXMLDocument(root),
            Utf16File(std::string(kDeclaration) +
                      "\r\n<RData status='Updated' Name='Job1'>\r\n"
                      "\r\n<Layer status='New' id='3' Name='0'/>\r\n"
                      "\r\n</RData>\r\n"));
}

TEST(ExchangeXMLDocument, EscapesValuesSoThatXmlCanHoldThem) {
  TExchangeXMLElement root(kXmlRData);
  // Tab, line feed and carriage return must become references, because a parser turns literal ones
  // in an attribute into blanks. What XML or UTF-8 cannot hold is dropped: the control character
  // 01, U+FFFF, the stray byte FF and the encoded surrogate U+D800. That is why i, j, k and l end
  // up side by side.
  root.SetText(kXaName, "a&b<c>d'e\"f\tg\nh\ri\x01j\xEF\xBF\xBFk\xFF\xED\xA0\x80l \xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(ComposeExchangeXMLDocument(root),
            Utf16File(std::string(kDeclaration) +
                      "\r\n<RData Name='a&amp;b&lt;c&gt;d&apos;e&quot;f&#9;g&#10;h&#13;ijkl \xC3\xA9 \xF0\x9F\x98\x80'/>\r\n"));
}

TEST(ExchangeXMLDocument, ALargeDocumentKeepsEveryCharacterWhereverItsPiecesAreCut) {
  // Two-, three- and four-byte characters, so that the writer's pieces of
  // the text fall inside characters of every length somewhere.
  std::string comment;
  while (comment.size() < 300000) comment += "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
  // Each round above added 10 bytes of UTF-8, which become five UTF-16 units, the last two a
  // surrogate pair that a cut must not damage.
  TExchangeXMLElement root(kXmlRData);
  root.AddChild(Element(kXmlPoint))->SetText(kXaComment, comment);
  EXPECT_EQ(ComposeExchangeXMLDocument(root),
            Utf16File(std::string(kDeclaration) + "\r\n<RData>\r\n\r\n<Point Comment='" + comment +
                      "'/>\r\n\r\n</RData>\r\n"));
}

TEST(ExchangeXMLDocument, ReadsBackWhatItWroteValueForValue) {
  const TempFolder folder;
  TExchangeXMLElement root(kXmlRData);
  root.SetText(kXaId, "{0A1B2C3D-0000-4000-8000-000000000001}");
  root.SetText(kXaName, "Über 'quoted' & <tagged>\tline\r\nnext");
  auto* point = root.AddChild(Element(kXmlPoint));
  point->SetInt(kXaId, -1);
  point->SetDouble(kXaLat, 47.123456789012, 12);
  // The cast keeps the bit pattern, which is negative as an int32_t; it has to survive being
  // written in hex and read again.
  point->SetInt(kXaColor, static_cast<int32_t>(0xFF00FF00u));
  auto* code = point->AddChild(Element(kXmlPointCode));
  code->SetText(kXaCode, "TREE");
  code->AddChild(Element(kXmlPointCodeAttribute))->SetText(kXaValue, "");
  root.AddChild(Element(kXmlCode))->SetText(kXaCode, "TREE");
  auto* ts = root.AddChild(Element(kXmlTS));
  ts->SetInt(kXaTSType, 96);
  ts->AddChild(Element(kXmlTSImage))->SetInt(kXaImageType, 1);
  root.AddChild(Element(kXmlCamera))->SetDoubleList(kXaDistortionK, {0.5, -1.25}, 10);

  const std::string path = folder.File("job.xml");
  ASSERT_EQ(ExchangeXMLFileWriter(path, root), 0u);
  TExchangeXMLElement read(kXmlRData);
  ASSERT_EQ(ExchangeXMLFileReader(path, read), S_OK);
  // Covers the whole tree at once; the checks after it read single values back with their types.
  EXPECT_EQ(read.ToXml(), root.ToXml());
  EXPECT_EQ(read.GetText(kXaName), "Über 'quoted' & <tagged>\tline\r\nnext");
  EXPECT_EQ(read.Children()[0]->GetInt(kXaId, 0), -1);
  EXPECT_EQ(static_cast<uint32_t>(read.Children()[0]->GetInt(kXaColor, 0)), 0xFF00FF00u);
  EXPECT_DOUBLE_EQ(read.Children()[0]->GetDouble(kXaLat, 0), 47.123456789012);
  // Index 2 is the TS element, since children keep the order in which they were added: Point,
  // Code, TS, Camera.
  EXPECT_EQ(read.Children()[2]->GetInt(kXaTSType, 0), 96);

  // A second parser's opinion on the file. Skipping comes last, so the checks above have run even
  // where the tool is not installed.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>&1").c_str()), 0);
}

TEST(ExchangeXMLDocument, ReplacesAnEarlierFileAndLeavesNoTemporaryBehind) {
  const TempFolder folder;
  const std::string path = folder.Write("job.xml", "old content");
  TExchangeXMLElement root(kXmlRData);
  ASSERT_EQ(ExchangeXMLFileWriter(path, root), 0u);
  EXPECT_EQ(ReadBytes(path), ComposeExchangeXMLDocument(root));
  EXPECT_EQ(FilesIn(folder), 1u);
}

TEST(ExchangeXMLDocument, ReportsAFailedWriteAndLeavesNoHalfFile) {
  const TempFolder folder;
  TExchangeXMLElement root(kXmlRData);
  const DWORD missing_folder = ExchangeXMLFileWriter(folder.File("missing/job.xml"), root);
  EXPECT_TRUE(missing_folder == ERROR_FILE_NOT_FOUND || missing_folder == ERROR_PATH_NOT_FOUND) << missing_folder;

  // The target is a folder: the finished text cannot take its place.
  std::filesystem::create_directory(folder.File("taken.xml"));
  // The text can be written but not moved into place, so the writer has to remove its temporary
  // file itself. The one entry left is the folder taken.xml, which also shows that the earlier
  // call did not create "missing".
  EXPECT_NE(ExchangeXMLFileWriter(folder.File("taken.xml"), root), 0u);
  EXPECT_EQ(FilesIn(folder), 1u);
}

TEST(ExchangeXMLDocument, AWriteThatFailsPartWayLeavesNoFileAndNoTemporary) {
  // The document is written out in pieces as it is made; a piece the disk
  // refuses (here: beyond the process's file size limit) fails the whole.
  const TempFolder folder;
  const std::string path = folder.Write("job.xml", "old content");
  TExchangeXMLElement root(kXmlRData);
  // Even the shortest point takes 22 characters with its line ends, or 44 bytes, so 20000 of them
  // exceed 880000 bytes and run far past the 64 KiB limit set below.
  for (int i = 0; i < 20000; ++i) root.AddChild(Element(kXmlPoint))->SetText(kXaName, "P" + std::to_string(i));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default this signal ends the process. It has to be ignored before the limit is lowered, so
  // that the write fails with an error instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Only the soft limit is lowered; the hard limit stays as copied, so an unprivileged process can
  // raise the soft one again.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const DWORD result = ExchangeXMLFileWriter(path, root);
  // Limit and handler are restored before the checks, so that a failing check cannot leave them in
  // force for later tests.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_NE(result, 0u);
  EXPECT_EQ(ReadBytes(path), "old content");
  EXPECT_EQ(FilesIn(folder), 1u);
}

TEST(ExchangeXMLDocument, WritesTheSameBytesElementByElementAsWhole) {
  const TempFolder folder;
  TExchangeXMLElement root(kXmlRData);
  root.SetInt(kXaStatus, kXmlStatusUpdated);
  for (int i = 0; i < 3000; ++i) {
    auto* point = root.AddChild(Element(kXmlPoint));
    point->SetText(kXaName, "P\xC3\xA9 " + std::to_string(i));
    point->SetDouble(kXaLat, 45.5 + i * 1e-5, 12);
    // Every seventh point gets a child, so that both empty elements and elements with content pass
    // through the writer.
    if (i % 7 == 0) point->AddChild(Element(kXmlPointCode))->SetText(kXaCode, "TREE");
  }
  const std::string path = folder.File("job.xml");
  ExchangeXMLStreamWriter writer;
  // Begin receives a root that already has its children, but must write only the root's own start;
  // otherwise the loop below would write them a second time. Finish closes the root and has to
  // succeed before the file is compared.
  ASSERT_EQ(writer.Begin(path, root), 0u);
  for (const auto& child : root.Children()) writer.WriteChild(*child);
  ASSERT_EQ(writer.Finish(), 0u);
  EXPECT_EQ(ReadBytes(path), ComposeExchangeXMLDocument(root));
}

}  // namespace
