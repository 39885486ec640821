// The client's change writer: off in the product, so nothing is written;
// switched on by a test, one change file per closed context in
// "<job>.data/out", named by the GPS seconds of now, with ".1", ".2" on a
// clash. xmllint and the exchange-file comparison judge what it wrote.
#include <fstream>

#include "collaboration/client/change_writer.h"
#include "collaboration/client/tests/remote_client_fixture.h"
#include "platform/framework/execution_context.h"
#include "platform/objcore/gps_time.h"

namespace {

namespace fs = std::filesystem;

// Standard error is folded into the output, so a failing tool's own words can be shown in the
// assertion. The result is the raw status of pclose, not an exit code: 0 means the tool ran and
// exited with 0, and other values only mean failure.
int RunTool(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  std::string text;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  if (out != nullptr) *out = text;
  return pclose(pipe);
}

// An exchange file as the system writes them: UTF-16 with its byte-order
// mark.
void WriteUtf16(const std::string& path, const std::string& ascii) {
  std::ofstream file(path, std::ios::binary);
  file.write("\xFF\xFE", 2);
  // Each character becomes its byte and a zero byte, low byte first as the mark says: 'A' goes out
  // as 41 00. This holds for ASCII only.
  for (char c : ascii) file.put(c).put('\0');
}

class ChangeWriter : public RemoteClientTest {
 protected:
  void SetUp() override {
    RemoteClientTest::SetUp();
    // An ASSERT in the base SetUp only returns from that function, so without this check the
    // command would be made for an environment that may not exist.
    if (HasFatalFailure()) return;
    // No server is started here and nothing logs in; the command is needed for the agent the tests
    // look up.
    MakeCommand(5060);
    // With the time fixed, every Rename in a test falls in the same second, which forces the name
    // clash and lets Named() foretell the file names.
    KVSetCurrentTimeForTests(&now_);
  }
  void TearDown() override {
    KVSetCurrentTimeForTests(nullptr);
    RemoteClientTest::TearDown();
  }
  // One closed context that renames the point.
  void Rename(const char* name) {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Edit", env_.Get(), true), S_OK);
    ASSERT_EQ(fixture_.Object(2)->set_Value(1, TBinValue<YString>(name), 0, 1, &ctx), S_OK);
    // Closing the context is what brings the change file about, so each call of Rename stands for
    // one file.
    ctx.Release(true, false);
  }
  std::string Out() { return dir_ + "/south.kvp.data/out"; }
  std::string Named(const std::string& suffix) { return Out() + "/" + std::to_string(now_.Seconds()) + suffix; }

  const TGPSTimeNS now_{1400000000u, 0u};
};

TEST_F(ChangeWriter, IsOffInTheProductAndThenWritesNothing) {
  ASSERT_NE(FindRemoteClientAgent(env_.Get()), nullptr);
  EXPECT_FALSE(FindRemoteClientAgent(env_.Get())->ChangeExport());
  Rename("P9");
  EXPECT_FALSE(fs::exists(dir_ + "/south.kvp.data")) << "no folder is made";
}

TEST_F(ChangeWriter, WritesOneChangeFilePerClosedContextUnderFreeNames) {
  FindRemoteClientAgent(env_.Get())->SetChangeExportForTests(true);
  Rename("P7");
  Rename("P8");
  Rename("P9");
  EXPECT_TRUE(fs::exists(Named(".xml")));
  EXPECT_TRUE(fs::exists(Named(".1.xml")));
  EXPECT_TRUE(fs::exists(Named(".2.xml")));
  // The count catches a file under an unexpected name, which the three checks above would miss.
  EXPECT_EQ(std::distance(fs::directory_iterator(Out()), fs::directory_iterator()), 3);

  std::string said;
  ASSERT_EQ(RunTool("xmllint --version", &said), 0) << "xmllint (libxml2-utils) is needed: " << said;
  const std::string compare = "/usr/bin/python3 " + std::string(KV_TEST_DATA_DIR) + "/../scripts/compare_exchange_files.py ";
  const char* names[] = {"P7", "P8", "P9"};
  const std::string files[] = {Named(".xml"), Named(".1.xml"), Named(".2.xml")};
  // Each file must hold its own rename alone: the second has P8 and nothing of P7.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(RunTool("xmllint --noout '" + files[i] + "'", &said), 0) << said;
    const std::string expected = dir_ + "/expected.xml";
    WriteUtf16(expected, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<RData status='Edited' Name='south'>\r\n"
                         "<Point id='1' Name='" + std::string(names[i]) + "'/>\r\n</RData>\r\n");
    EXPECT_EQ(RunTool(compare + "'" + files[i] + "' '" + expected + "'", &said), 0) << said;
    EXPECT_EQ(RunTool(compare + "'" + expected + "' '" + files[i] + "'", &said), 0) << said;
  }
}

TEST_F(ChangeWriter, AFolderThatCannotBeMadeWritesNothing) {
  // A file stands where the folder should be.
  std::ofstream(dir_ + "/south.kvp.data") << "in the way";
  // The direct call shows the empty name returned on failure; the rename below takes the path
  // through a closed context.
  EXPECT_EQ(WriteChangeFile(Project(), env_.Get()), "");
  FindRemoteClientAgent(env_.Get())->SetChangeExportForTests(true);
  Rename("P7");
  EXPECT_TRUE(fs::is_regular_file(dir_ + "/south.kvp.data"));
}

TEST(ChangeFileNames, TakeTheFirstFreeCounter) {
  const fs::path folder = fs::temp_directory_path() / ("kvnames-" + std::to_string(getpid()));
  fs::create_directories(folder);
  EXPECT_EQ(FreeChangeFileName(folder.string(), 42), (folder / "42.xml").string());
  std::ofstream(folder / "42.xml");
  std::ofstream(folder / "42.1.xml");
  // The gap is deliberate: with 42, 42.1 and 42.3 taken the answer is 42.2, the first free counter
  // and not one past the highest.
  std::ofstream(folder / "42.3.xml");
  EXPECT_EQ(FreeChangeFileName(folder.string(), 42), (folder / "42.2.xml").string());
  EXPECT_EQ(FreeChangeFileName(folder.string(), 43), (folder / "43.xml").string());
  fs::remove_all(folder);
}

}  // namespace
