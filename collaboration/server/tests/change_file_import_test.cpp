// Change files received by a server job: written by the exchange-XML
// exporter in change mode under a name the server does not take, renamed
// into the job's incoming folder as a writer would, and imported by the
// server window's timer.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "collaboration/server/change_file_import.h"
#include "collaboration/server/folder_moves.h"
#include "collaboration/server/tests/server_job_fixture.h"
#include "exchangexml/export/exchange_xml_exporter.h"
#include "platform/ui/messages.h"

namespace {

// While it lives, this thread opens files as an ordinary user does: a
// superuser's thread gives up overriding file permissions (the server's
// import runs on this thread, from the window's timer).
class FilePermissionsHold {
 public:
  FilePermissionsHold() {
    if (geteuid() != 0 || !Get(&saved_)) return;
    __user_cap_data_struct lowered[2] = {saved_.data[0], saved_.data[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) lowered[cap / 32].effective &= ~(1u << (cap % 32));
    lowered_ = Set(lowered);
  }
  ~FilePermissionsHold() {
    if (lowered_) Set(saved_.data);
  }
  FilePermissionsHold(const FilePermissionsHold&) = delete;
  FilePermissionsHold& operator=(const FilePermissionsHold&) = delete;

 private:
  struct Caps {
    __user_cap_data_struct data[2];
  };
  static bool Get(Caps* caps) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, caps->data) == 0;
  }
  static bool Set(__user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
  }
  Caps saved_{};
  bool lowered_ = false;
};

class ChangeFileImportTest : public ServerJobTest {
 protected:
  void SetUp() override {
    ServerJobTest::SetUp();
    source_ = NewJob(dir_ + "/jobs/Field.kvp");
    ASSERT_TRUE(source_.project);
    // The field job's id: a change file names the job its objects come from.
    const GUID id = MakeGuid("0d9a41c2-5e37-4b8f-a2c6-71e3f09b5d44");
    ASSERT_EQ(source_.project->set_Value(55, TStoredBinValue({kBinRecord, sizeof(GUID), 1}, &id), 0, 0, nullptr), S_OK);
  }

  // A change file adding the point `name` to the field job, written where
  // the server does not look and then renamed into the incoming folder.
  std::string PlaceChangeFile(const std::string& point, const std::string& file_name) {
    POExecutionContext ctx;
    EXPECT_EQ(ctx.Init("Edit", source_.env.Get(), true), S_OK);
    ComPtr<IPropertyObject> p;
    EXPECT_EQ(KVCoGetNewObj(CLSID_HostPoint, source_.env.Get(), &p), S_OK);
    p->set_Value(1, TStoredBinValue::Text(point.c_str()), 0, 1, &ctx);
    EXPECT_EQ(p->set_Object(kPropOwner, source_.project.Get(), 1, &ctx, -1), S_OK);
    const std::string written = dir_ + "/" + file_name + ".part";
    ExchangeXMLExporter exporter;
    EXPECT_EQ(exporter.ExportToFile(written, source_.project.Get(), source_.env.Get(), nullptr, nullptr, true), 0u);
    ctx.Release(true, false);
    const std::string placed = Incoming() + "/" + file_name;
    EXPECT_EQ(std::rename(written.c_str(), placed.c_str()), 0);
    return placed;
  }
  std::string Incoming() { return JobPath() + ".data/in"; }
  std::string Buffer() { return JobPath() + ".data/in.buffer"; }
  std::string History() { return JobPath() + ".data/in.history"; }
  std::string Failed() { return JobPath() + ".data/in.failed"; }

  bool HasPoint(const std::string& name) {
    ComPtr<IPropertyObjectSet> points;
    if (FAILED(job_.project->get_Members(kPropOwner, &CLSID_HostPoint, &points)) || !points) return false;
    for (uint32_t i = 0; i < points->count(); ++i) {
      ComPtr<IPropertyObject> p;
      points->get_at(i, &p);
      TBinValue<YString> v;
      p->get_Value(1, &v, 0);
      if (v.Get() == name) return true;
    }
    return false;
  }
  uint32_t UndoSteps() { return TEnvironment::From(job_.env.Get())->GetUndoManager()->GetStepCount(false); }
  static std::vector<std::string> Files(const std::string& folder) { return PlainFilesIn(folder); }
};

TEST_F(ChangeFileImportTest, AReceivedChangeFileIsImportedOnceWithoutAnUndoStepAndMovesOnWhenTheJobIsSaved) {
  OpenServerJob(true);
  const uint32_t steps = UndoSteps();
  PlaceChangeFile("DEMO-1", "change1.xml");
  ASSERT_TRUE(PumpUntil([&] { return Files(Buffer()).size() == 1; }));
  EXPECT_TRUE(HasPoint("DEMO-1"));
  EXPECT_EQ(UndoSteps(), steps) << "a received change leaves no undo step";
  EXPECT_TRUE(Files(Incoming()).empty());
  // Nothing is imported twice: the timer goes on idling.
  kvui::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Files(Buffer()), std::vector<std::string>{"change1.xml"});

  ASSERT_EQ(job_.project->SendPost(kProjectSavedPost, 1, 0, nullptr, 0), S_OK);
  EXPECT_EQ(Files(History()), std::vector<std::string>{"change1.xml"});
  EXPECT_TRUE(std::filesystem::is_directory(Buffer()));
  EXPECT_TRUE(Files(Buffer()).empty());
  const std::string command = "xmllint --noout '" + History() + "/change1.xml'";
  ASSERT_EQ(std::system("command -v xmllint >/dev/null"), 0) << "xmllint (libxml2-utils) is needed to judge the file";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// A save that comes as soon as the import's changes are in the job, before
// the importer's next tick has moved the file on: the file belongs to that
// save all the same, and is not imported again when the job opens.
TEST_F(ChangeFileImportTest, ASaveRightAfterTheImportCommitsMovesTheFileIntoTheHistory) {
  OpenServerJob(true);
  PlaceChangeFile("DEMO-1", "change1.xml");
  // One message at a time, as the host's loop takes them: the save is the
  // very next thing after the message that brought the point in.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG msg;
  while (!HasPoint("DEMO-1") && std::chrono::steady_clock::now() < give_up && ::GetMessage(&msg) > 0)
    ::DispatchMessage(&msg);
  ASSERT_TRUE(HasPoint("DEMO-1"));
  ASSERT_EQ(job_.project->SendPost(kProjectSavedPost, 1, 0, nullptr, 0), S_OK);
  EXPECT_EQ(Files(History()), std::vector<std::string>{"change1.xml"});
  EXPECT_TRUE(Files(Incoming()).empty());
  EXPECT_TRUE(Files(Buffer()).empty());
}

TEST_F(ChangeFileImportTest, FilesAreImportedInNameOrderAndNoMoveReplacesAFile) {
  OpenServerJob(true);
  std::filesystem::create_directories(History());
  std::ofstream(History() + "/b.xml") << "kept from an earlier save";
  std::ofstream(Buffer() + "/a.xml") << "an imported file not yet saved";
  PlaceChangeFile("P-B", "b.xml");
  PlaceChangeFile("P-A", "a.xml");
  ASSERT_TRUE(PumpUntil([&] { return Files(Incoming()).empty() && window_->Importer()->Session() == nullptr; }));
  EXPECT_TRUE(HasPoint("P-A"));
  EXPECT_TRUE(HasPoint("P-B"));
  EXPECT_EQ(Files(Buffer()), (std::vector<std::string>{"a (2).xml", "a.xml", "b.xml"}));
  job_.project->SendPost(kProjectSavedPost, 1, 0, nullptr, 0);
  EXPECT_EQ(Files(History()), (std::vector<std::string>{"a (2).xml", "a.xml", "b (2).xml", "b.xml"}));
  std::ifstream kept(History() + "/b.xml");
  std::string line;
  std::getline(kept, line);
  EXPECT_EQ(line, "kept from an earlier save");
}

TEST_F(ChangeFileImportTest, AFileAWriterStillLocksWaitsForIt) {
  OpenServerJob(true);
  const std::string placed = PlaceChangeFile("LATE", "late.xml");
  const int fd = open(placed.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  kvui::PumpUntil([] { return false; }, 500);
  EXPECT_FALSE(HasPoint("LATE"));
  EXPECT_EQ(Files(Incoming()), std::vector<std::string>{"late.xml"});
  flock(fd, LOCK_UN);
  close(fd);
  ASSERT_TRUE(PumpUntil([&] { return HasPoint("LATE"); }));
}

// Every line of the host's log, in every section.
std::vector<std::string> EveryImportLogLine(ILogStream* log) {
  TLogSection top;
  KVCoGetLogSection(log, &top);
  std::vector<std::string> lines;
  std::vector<const TLogSection*> open{&top};
  while (!open.empty()) {
    const TLogSection* s = open.back();
    open.pop_back();
    for (const TLogLine& line : s->lines) lines.emplace_back(line.text);
    for (const auto& sub : s->sections) open.push_back(&sub);
  }
  return lines;
}

// A file that is no XML reads the same at every try: it is put aside at its
// first, the server's error line saying why in the reader's words.
TEST_F(ChangeFileImportTest, AFileWhoseBytesAreNoXmlIsPutAsideAtOnceSayingWhyAndOtherFilesAreKeptUnread) {
  OpenServerJob(true);
  std::ofstream(dir_ + "/broken.part") << "this is not an exchange file";
  std::rename((dir_ + "/broken.part").c_str(), (Incoming() + "/broken.xml").c_str());
  std::ofstream(Incoming() + "/photo.jpg") << "jpeg";
  ASSERT_TRUE(PumpUntil([&] { return Files(Incoming()).empty(); }, 20000));
  EXPECT_EQ(Files(Failed()), std::vector<std::string>{"broken.xml"}) << "never deleted";
  EXPECT_EQ(Files(Buffer()), std::vector<std::string>{"photo.jpg"});
  const std::string read = "Exchange XML: " + Incoming() + "/broken.xml is not well-formed: ";
  EXPECT_TRUE(Logged("broken.xml was refused: " + read, kLogError));
  const std::vector<std::string> lines = EveryImportLogLine(log_.Get());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(read, 0) == 0; }),
            1)
      << "imported once";
}

TEST_F(ChangeFileImportTest, AFileTheServerCannotOpenIsPutAsideAfterThreeTriesWithoutHoldingUpLaterFiles) {
  FilePermissionsHold hold;
  OpenServerJob(true);
  const std::string shut = PlaceChangeFile("SHUT", "a-shut.xml");
  ASSERT_EQ(chmod(shut.c_str(), 0), 0);
  ASSERT_LT(open(shut.c_str(), O_RDONLY), 0) << "the test cannot take the read permission away";
  PlaceChangeFile("LATER", "b-later.xml");
  ASSERT_TRUE(PumpUntil([&] { return HasPoint("LATER"); })) << "the file that cannot be opened holds up the next";
  ASSERT_TRUE(PumpUntil([&] { return Files(Incoming()).empty(); }));
  EXPECT_EQ(Files(Failed()), std::vector<std::string>{"a-shut.xml"}) << "put aside, never deleted";
  EXPECT_EQ(Files(Buffer()), std::vector<std::string>{"b-later.xml"});
  EXPECT_FALSE(HasPoint("SHUT"));
  EXPECT_TRUE(Logged("a-shut.xml cannot be opened: Permission denied", kLogError));
  EXPECT_TRUE(Logged("a-shut.xml could not be opened " + std::to_string(kImportAttempts) +
                         " times; the file was moved to " + Failed() + "/a-shut.xml",
                     kLogError));
}

TEST_F(ChangeFileImportTest, FilesImportedButNeverSavedAreImportedAgainWhenTheJobOpens) {
  std::filesystem::create_directories(JobPath() + ".data/in.buffer");
  std::filesystem::create_directories(JobPath() + ".data/in");
  PlaceChangeFile("AGAIN", "old.xml");
  std::rename((Incoming() + "/old.xml").c_str(), (Buffer() + "/old.xml").c_str());
  PlaceChangeFile("NEW", "new.xml");
  OpenServerJob(true);
  EXPECT_EQ(Files(Incoming()), (std::vector<std::string>{"new.xml", "old.xml"}));
  ASSERT_TRUE(PumpUntil([&] { return HasPoint("AGAIN") && HasPoint("NEW"); }));
}

}  // namespace
