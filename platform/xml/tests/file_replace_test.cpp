// The one way files are replaced: what a name leads to and whether it may
// be replaced, where the temporary file goes, the mode kept, links
// followed or (for a private copy) replaced themselves, hard links split,
// and what is no regular file refused without being opened. A replacement
// that cannot be finished leaves the folder as it found it, and a link to
// a file that has no name of its own is written nowhere. The tracer that
// stops a save at a known point (platform/testing/traced_save.h) stops at
// the save's own calls.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/traced_save.h"
#include "platform/xml/file_replace.h"

namespace {

namespace fs = std::filesystem;
using kv::xml::ReplacedKind;

class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvfilereplace-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names(const std::string& folder = ".") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string ReadPath(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The file a replacement of `name` is writing beside it, or an empty path.
  fs::path NewFileBeside(const std::string& name) const {
    for (const auto& entry : fs::directory_iterator(dir_))
      if (kv::xml::IsTemporaryNameOf(entry.path().filename().string(), Path(name))) return entry.path();
    return {};
  }
  unsigned Mode(const std::string& name) const {
    struct stat info {};
    return ::stat(Path(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  fs::path dir_;
};

TEST_F(FileReplace, WhatANameLeadsToAndWhetherItMayBeReplaced) {
  Write("job.kvp", "job");
  fs::create_directories(Path("archive"));
  Write("archive/current.kvp", "current");
  fs::create_symlink("archive/current.kvp", Path("cur.kvp"));
  fs::create_symlink("cur.kvp", Path("cur-again.kvp"));  // a link to a link
  fs::create_symlink("gone/nothing.kvp", Path("dangling.kvp"));
  fs::create_symlink("self.kvp", Path("self.kvp"));
  fs::create_symlink("archive", Path("folder-link"));
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink("pipe", Path("pipe-link"));
  const std::string current = fs::canonical(Path("archive/current.kvp")).string();
  const struct {
    std::string name;
    ReplacedKind kind;
    std::string path, reason;
  } cases[] = {
      {"new.kvp", ReplacedKind::kNothing, Path("new.kvp"), ""},
      {"missing/new.kvp", ReplacedKind::kNothing, Path("missing/new.kvp"), ""},
      {"job.kvp", ReplacedKind::kFile, Path("job.kvp"), ""},
      {"cur.kvp", ReplacedKind::kFile, current, ""},
      {"cur-again.kvp", ReplacedKind::kFile, current, ""},
      {"dangling.kvp", ReplacedKind::kDanglingLink, "", "it is a symbolic link that points nowhere (to gone/nothing.kvp)"},
      {"self.kvp", ReplacedKind::kUnreadable, "", "Too many levels of symbolic links"},
      {"archive", ReplacedKind::kFolder, "", "it is a folder"},
      {"folder-link", ReplacedKind::kFolder, "", "it is a folder"},
      {"pipe", ReplacedKind::kNoRegularFile, "", "it is a FIFO (a pipe), not a regular file"},
      {"pipe-link", ReplacedKind::kNoRegularFile, "", "it is a symbolic link to a FIFO (a pipe), not a regular file"},
      {std::string(256, 'n'), ReplacedKind::kUnreadable, "", "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    const kv::xml::TReplacedFile found = kv::xml::FindReplacedFile(Path(c.name));
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_EQ(found.reason, c.reason);
    EXPECT_EQ(found.ok(), c.reason.empty());
    if (!c.path.empty()) EXPECT_EQ(found.path, c.path);
  }
  // A private copy's writer replaces a link itself.
  EXPECT_EQ(kv::xml::FindReplacedFile(Path("cur.kvp"), false).kind, ReplacedKind::kNothing);
  EXPECT_EQ(kv::xml::FindReplacedFile(Path("dangling.kvp"), false).path, Path("dangling.kvp"));
}

// Written through a link: the file it names gets the contents and keeps
// its mode, its temporary file was beside it, the link stays. Names in
// German, Greek and Chinese.
TEST_F(FileReplace, AReplacementThroughALinkWritesTheFileItNamesBesideIt) {
  fs::create_directories(Path("Ablage αρχείο"));
  Write("Ablage αρχείο/当前.kvp", "old");
  ::chmod(Path("Ablage αρχείο/当前.kvp").c_str(), 0640);
  fs::create_symlink("Ablage αρχείο/当前.kvp", Path("aktuell.kvp"));
  kv::xml::TFileReplacement file;
  ASSERT_EQ(file.Open(Path("aktuell.kvp")), S_OK);
  EXPECT_EQ(Names("Ablage αρχείο").size(), 2u) << "the temporary file goes beside the file the link names";
  EXPECT_EQ(Names().size(), 2u) << "and not beside the link";
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_EQ(file.Commit(), S_OK);
  EXPECT_TRUE(fs::is_symlink(Path("aktuell.kvp")));
  EXPECT_EQ(Read("Ablage αρχείο/当前.kvp"), "new");
  EXPECT_EQ(Mode("Ablage αρχείο/当前.kvp"), 0640u);
  EXPECT_EQ(Names("Ablage αρχείο"), std::vector<std::string>{"当前.kvp"});
}

TEST_F(FileReplace, WhatIsNoRegularFileIsRefusedWithoutBeingOpened) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink("gone", Path("dangling"));
  for (const char* name : {"pipe", "dangling"}) {
    SCOPED_TRACE(name);
    // A FIFO opened for writing would wait here for a reader forever.
    kv::xml::TFileReplacement file;
    EXPECT_TRUE(FAILED(file.Open(Path(name))));
    EXPECT_FALSE(file.Reason().empty());
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_TRUE(FAILED(kv::xml::ReplaceFileContents(Path(name), "x", 1)));
  }
  struct stat info {};
  ASSERT_EQ(::lstat(Path("pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_TRUE(fs::is_symlink(Path("dangling")));
  EXPECT_FALSE(fs::exists(Path("gone")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"dangling", "pipe"}));
}

// A file with another name (a hard link) is split from it: the name written
// gets the new contents, the other keeps the old.
TEST_F(FileReplace, AHardLinkIsSplit) {
  Write("a.reg", "old");
  ASSERT_EQ(::link(Path("a.reg").c_str(), Path("b.reg").c_str()), 0);
  ASSERT_EQ(kv::xml::ReplaceFileContents(Path("a.reg"), "new", 3), S_OK);
  EXPECT_EQ(Read("a.reg"), "new");
  EXPECT_EQ(Read("b.reg"), "old");
}

// A private copy in a folder of one's own replaces a link there itself and
// never writes through it; a new file takes the mode asked for.
TEST_F(FileReplace, APrivateCopyReplacesALinkItselfWithTheModeAskedFor) {
  Write("victim.txt", "precious");
  fs::create_symlink(Path("victim.txt"), Path("report.css"));
  kv::xml::TReplaceOptions options;
  options.follow_links = false;
  options.new_file_mode = 0600;
  ASSERT_EQ(kv::xml::ReplaceFileContents(Path("report.css"), "p {}", 4, options), S_OK);
  EXPECT_FALSE(fs::is_symlink(Path("report.css")));
  EXPECT_EQ(Read("report.css"), "p {}");
  EXPECT_EQ(Mode("report.css"), 0600u);
  EXPECT_EQ(Read("victim.txt"), "precious");
}

// A finished file given the place of another: moved, a link followed.
TEST_F(FileReplace, AFinishedFileTakesThePlaceOfTheFileALinkNames) {
  fs::create_directories(Path("exports"));
  Write("exports/survey.xml", "old");
  ::chmod(Path("exports/survey.xml").c_str(), 0604);
  fs::create_symlink("exports/survey.xml", Path("survey.xml"));
  Write("finished", "new");
  std::string reason;
  ASSERT_EQ(kv::xml::ReplaceWithFile(Path("finished"), Path("survey.xml"), &reason), 0) << reason;
  EXPECT_TRUE(fs::is_symlink(Path("survey.xml")));
  EXPECT_EQ(Read("exports/survey.xml"), "new");
  EXPECT_EQ(Mode("exports/survey.xml"), 0604u);
  EXPECT_FALSE(fs::exists(Path("finished")));

  ASSERT_EQ(::mkfifo(Path("pipe.xml").c_str(), 0600), 0);
  Write("finished", "again");
  EXPECT_EQ(kv::xml::ReplaceWithFile(Path("finished"), Path("pipe.xml"), &reason), EACCES);
  EXPECT_EQ(reason, "it is a FIFO (a pipe), not a regular file");
  EXPECT_EQ(Read("finished"), "again") << "the file stays where it was";
}

// The temporary files are locked while written, so that a clearing of
// what killed writers left passes them over, and they carry the target's
// name in the pattern the job store looks for.
TEST_F(FileReplace, TemporaryFilesAreLockedAndNamedAfterTheirTarget) {
  std::string temporary;
  const int fd = kv::xml::CreateTemporaryBeside(Path("job.kvp"), LOCK_EX, &temporary);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(kv::xml::IsTemporaryNameOf(fs::path(temporary).filename().string(), Path("job.kvp"))) << temporary;
  EXPECT_FALSE(kv::xml::IsTemporaryNameOf("job.kvp", Path("job.kvp")));
  const int other = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the temporary file is not locked";
  ::close(other);
  ::close(fd);
  ::unlink(temporary.c_str());
}

// The file may grow to 1 KiB only, in a child of its own: the system
// refuses the rest of the write (EFBIG, its signal ignored), and the
// replacement that goes on to its commit all the same fails there.
TEST_F(FileReplace, AWriteTheSystemRefusesLeavesNoTemporaryFile) {
  Write("store.reg", "old");
  const std::string target = Path("store.reg");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    const std::string bytes(64 * 1024, 'x');
    const HRESULT hr = kv::xml::ReplaceFileContents(target, bytes.data(), bytes.size());
    ::_exit(FAILED(hr) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the replacement did not fail";
  EXPECT_EQ(Names(), std::vector<std::string>{"store.reg"});
  EXPECT_EQ(Read("store.reg"), "old");
}

// The target has become a folder with a file in it while the new file was
// written: the rename fails, and the new file goes.
TEST_F(FileReplace, ARenameThatFailsLeavesNoTemporaryFile) {
  kv::xml::TFileReplacement replacement;
  ASSERT_EQ(replacement.Open(Path("report.html")), S_OK);
  ASSERT_TRUE(replacement.Write("<html/>", 7));
  fs::create_directories(Path("report.html"));
  Write("report.html/kept.txt", "kept");
  EXPECT_TRUE(FAILED(replacement.Commit()));
  EXPECT_NE(replacement.Error(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"report.html"});
  EXPECT_EQ(Names("report.html"), std::vector<std::string>{"kept.txt"});
}

// /proc/self/fd/N of a file deleted since it was opened reads as the file's
// old name with " (deleted)" after it. A file made again under the old
// name, and one under the name the link shows, are other files: neither is
// written, and the replacement says so.
TEST_F(FileReplace, ADescriptorLinkOfADeletedFileIsWrittenNowhere) {
  Write("survey.xml", "first");
  const int fd = ::open(Path("survey.xml").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::unlink(Path("survey.xml").c_str()), 0);
  Write("survey.xml", "made again");
  Write("survey.xml (deleted)", "someone else's");
  const std::string link = "/proc/self/fd/" + std::to_string(fd);

  const kv::xml::TReplacedFile found = kv::xml::FindReplacedFile(link);
  EXPECT_FALSE(found.ok()) << "it would replace " << found.path;
  EXPECT_NE(found.reason.find("no name of its own"), std::string::npos) << found.reason;
  EXPECT_TRUE(FAILED(kv::xml::ReplaceFileContents(link, "new", 3)));
  kv::xml::TFileReplacement replacement;
  EXPECT_TRUE(FAILED(replacement.Open(link)));
  ::close(fd);

  EXPECT_EQ(Read("survey.xml"), "made again");
  EXPECT_EQ(Read("survey.xml (deleted)"), "someone else's");
  EXPECT_EQ(Names(), (std::vector<std::string>{"survey.xml", "survey.xml (deleted)"}));
}

// A child that writes and syncs another file first is not taken to be at
// its save's sync there.
TEST_F(FileReplace, TheTracerStopsAtTheSavesOwnSyncNotAnotherFilesFirst) {
  const fs::path target = Path("job.cfg"), log = Path("job.log");
  Write("job.cfg", "old");
  const std::string contents = "new contents of the job's settings";
  kvtesting::TracedSave save(
      [&] {
        // A log line made durable before the save, as a careful writer does.
        const int other = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (other < 0 || ::write(other, "saving\n", 7) != 7 || ::fsync(other) != 0) return 3;
        ::close(other);
        return SUCCEEDED(kv::xml::ReplaceFileContents(target.string(), contents.data(), contents.size())) ? 0 : 4;
      },
      target);
  ASSERT_TRUE(save.traced()) << "the test traces a child with ptrace(2), which this system refuses";
  ASSERT_TRUE(save.RunTo(kvtesting::TracedSave::Point::kSync)) << "the save ended (" << save.exit_code() << ")";
  EXPECT_EQ(Read("job.log"), "saving\n");
  const fs::path written = NewFileBeside("job.cfg");
  ASSERT_FALSE(written.empty()) << "stopped before the save made its new file";
  EXPECT_EQ(ReadPath(written), contents) << "stopped before the save's own sync";
  EXPECT_EQ(Read("job.cfg"), "old");
  save.Finish();
  EXPECT_EQ(save.LetGo(), 0);
  EXPECT_EQ(Read("job.cfg"), contents);
}

}  // namespace
