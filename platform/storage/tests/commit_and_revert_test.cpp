// Opening and creating files, and when changes reach the disk.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/com/memory.h"
#include "platform/storage/tests/storage_test_support.h"

namespace kv::storage::test {
namespace {

constexpr DWORD kCreateRW = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;  // 0x1012
constexpr DWORD kOpenRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED;

class CommitAndRevert : public ScratchFolder {
 protected:
  // A committed file holding one stream "S".
  void MakeFile(const std::string& name, const std::string& content) {
    ComPtr<IStorage> s;
    ASSERT_EQ(StgCreateDocfile(U16(Path(name).string()).c_str(), kCreateRW, 0, &s), S_OK);
    ASSERT_EQ(WriteStream(s, "S", Bytes(content)), S_OK);
    ASSERT_EQ(s->Commit(STGC_OVERWRITE), S_OK);
  }
  ComPtr<IStorage> Open(const std::string& name, DWORD mode = kOpenRW) {
    ComPtr<IStorage> s;
    EXPECT_EQ(StgOpenStorage(U16(Path(name).string()).c_str(), nullptr, mode, nullptr, 0, &s), S_OK);
    return s;
  }
  std::string Content(IStorage* s) {
    std::vector<uint8_t> b;
    EXPECT_EQ(ReadStream(s, "S", &b), S_OK);
    return std::string(b.begin(), b.end());
  }
};

TEST_F(CommitAndRevert, OpeningAndCreatingAnswerTheStorageCodes) {
  MakeFile("old.kvp", "old");
  auto open = [&](const std::filesystem::path& p, DWORD mode) { return OpenResult(p, mode); };
  auto create = [&](const std::filesystem::path& p, DWORD mode) {
    ComPtr<IStorage> s;
    return StgCreateDocfile(U16(p.string()).c_str(), mode, 0, &s);
  };
  EXPECT_EQ(open(Path("missing.kvp"), 0x12), STG_E_FILENOTFOUND);
  EXPECT_EQ(open(Path("no-folder/x.kvp"), 0x12), STG_E_PATHNOTFOUND);
  EXPECT_EQ(open(Path("old.kvp"), 0x12 | STGM_CREATE), STG_E_INVALIDFLAG);
  EXPECT_EQ(open(Path("old.kvp"), STGM_READWRITE | STGM_WRITE), STG_E_INVALIDFLAG);
  EXPECT_EQ(open(Path("old.kvp"), 0x12 | 0x4000000 /* delete on release */), STG_E_INVALIDFLAG);
  EXPECT_EQ(create(Path("old.kvp"), STGM_SHARE_EXCLUSIVE | STGM_READWRITE), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(create(Path("no-folder/x.kvp"), kCreateRW), STG_E_PATHNOTFOUND);
  ComPtr<IStorage> s;
  EXPECT_EQ(StgOpenStorage(nullptr, nullptr, 0x12, nullptr, 0, &s), STG_E_INVALIDNAME);
  EXPECT_EQ(StgOpenStorage(U16(Path("old.kvp").string()).c_str(), nullptr, 0x12, nullptr, 0, nullptr),
            STG_E_INVALIDPOINTER);
  for (DWORD mode : {0x10u, 0x12u, 0x20u, 0x12u | STGM_TRANSACTED, 0x20u | STGM_TRANSACTED}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(open(Path("old.kvp"), mode), S_OK);
  }
}

TEST_F(CommitAndRevert, ChangesReachTheFileOnlyThroughCommit) {
  MakeFile("a.kvp", "first");
  std::vector<uint8_t> before = ReadFileBytes(Path("a.kvp"));
  for (DWORD mode : {kOpenRW, DWORD{STGM_READWRITE | STGM_SHARE_EXCLUSIVE}}) {
    SCOPED_TRACE(mode);
    ComPtr<IStorage> s = Open("a.kvp", mode);
    ASSERT_EQ(WriteStream(s, "S", Bytes("changed")), S_OK);
    ASSERT_EQ(WriteStream(s, "T", Bytes("new")), S_OK);
    s.Reset();  // released without a commit
    EXPECT_EQ(ReadFileBytes(Path("a.kvp")), before);
  }
  ComPtr<IStorage> s = Open("a.kvp");
  ASSERT_EQ(WriteStream(s, "S", Bytes("second")), S_OK);
  ASSERT_EQ(s->Commit(STGC_OVERWRITE), S_OK);
  s.Reset();
  EXPECT_EQ(Content(Open("a.kvp", 0x20)), "second");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.kvp"});  // no temporary file left behind
}

TEST_F(CommitAndRevert, RevertGoesBackToTheLastCommit) {
  MakeFile("a.kvp", "first");
  ComPtr<IStorage> s = Open("a.kvp");
  ComPtr<IStream> open_before;
  ASSERT_EQ(s->OpenStream(u"S", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &open_before), S_OK);
  ASSERT_EQ(WriteStream(s, "S", Bytes("second")), S_OK);
  ASSERT_EQ(s->Commit(STGC_OVERWRITE), S_OK);
  ASSERT_EQ(WriteStream(s, "S", Bytes("third")), S_OK);
  ASSERT_EQ(WriteStream(s, "Extra", Bytes("x")), S_OK);
  ASSERT_EQ(s->Revert(), S_OK);
  EXPECT_EQ(Content(s), "second");
  EXPECT_EQ(List(s).size(), 1u);
  char c;
  EXPECT_EQ(open_before->Read(&c, 1, nullptr), STG_E_REVERTED);
  // The storage stays usable after a revert.
  ASSERT_EQ(WriteStream(s, "S", Bytes("fourth")), S_OK);
  ASSERT_EQ(s->Commit(STGC_OVERWRITE), S_OK);
  s.Reset();
  EXPECT_EQ(Content(Open("a.kvp", 0x20)), "fourth");
}

TEST_F(CommitAndRevert, CreatingOverAnOldFileKeepsItUntilTheCommit) {
  MakeFile("a.kvp", "old");
  std::vector<uint8_t> before = ReadFileBytes(Path("a.kvp"));
  ComPtr<IStorage> s;
  ASSERT_EQ(StgCreateDocfile(U16(Path("a.kvp").string()).c_str(), kCreateRW, 0, &s), S_OK);
  EXPECT_TRUE(List(s).empty());
  ASSERT_EQ(WriteStream(s, "Half", Pattern(10000, 3)), S_OK);
  ASSERT_EQ(s->Revert(), S_OK);
  EXPECT_TRUE(List(s).empty());
  s.Reset();
  EXPECT_EQ(ReadFileBytes(Path("a.kvp")), before);

  ASSERT_EQ(StgCreateDocfile(U16(Path("new.kvp").string()).c_str(), kCreateRW, 0, &s), S_OK);
  s.Reset();
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.kvp"});  // never committed, never there
}

// A new file takes what the umask leaves of 0666, or its owner's alone when
// it will hold secrets; a file made over an old one keeps the old mode.
TEST_F(CommitAndRevert, ANewFileTakesTheUmaskOrTheOwnerAloneAndAnOldOneKeepsItsMode) {
  const struct {
    mode_t umask;
    DWORD flags;
    const char* name;
    unsigned mode;
  } cases[] = {
      {022, 0, "a.kvp", 0644},
      {027, 0, "b.kvp", 0640},
      {077, 0, "c.kvp", 0600},
      {022, STGM_KV_OWNER_ONLY, "d.yff", 0600},
      {0, STGM_KV_OWNER_ONLY, "e.yff", 0600},
  };
  const mode_t saved = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::umask(c.umask);
    ComPtr<IStorage> s;
    ASSERT_EQ(StgCreateDocfile(U16(Path(c.name).string()).c_str(), kCreateRW | c.flags, 0, &s), S_OK);
    ASSERT_EQ(WriteStream(s, "S", Bytes("x")), S_OK);
    ASSERT_EQ(s->Commit(STGC_OVERWRITE), S_OK);
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(Path(c.name)).permissions()), c.mode);
  }
  ::umask(022);
  std::filesystem::permissions(Path("a.kvp"), std::filesystem::perms(0640));
  ComPtr<IStorage> s;
  ASSERT_EQ(StgCreateDocfile(U16(Path("a.kvp").string()).c_str(), kCreateRW | STGM_KV_OWNER_ONLY, 0, &s), S_OK);
  ASSERT_EQ(s->Commit(STGC_OVERWRITE), S_OK);
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(Path("a.kvp")).permissions()), 0640u);
  ::umask(saved);
}

TEST_F(CommitAndRevert, ANullNameMakesAFreshTemporaryFile) {
  const char* old_tmp = std::getenv("TMPDIR");
  std::string saved = old_tmp ? old_tmp : "";
  ::setenv("TMPDIR", dir_.c_str(), 1);
  ComPtr<IStorage> kept, dropped;
  ASSERT_EQ(StgCreateDocfile(nullptr, kCreateRW, 0, &kept), S_OK);
  ASSERT_EQ(StgCreateDocfile(nullptr, kCreateRW, 0, &dropped), S_OK);
  old_tmp ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  STATSTG a, b;
  ASSERT_EQ(kept->Stat(&a, STATFLAG_DEFAULT), S_OK);
  ASSERT_EQ(dropped->Stat(&b, STATFLAG_DEFAULT), S_OK);
  std::filesystem::path kept_path = Utf16ToUtf8(a.pwcsName), dropped_path = Utf16ToUtf8(b.pwcsName);
  CoTaskMemFree(a.pwcsName);
  CoTaskMemFree(b.pwcsName);
  EXPECT_EQ(kept_path.parent_path(), dir_);
  EXPECT_NE(kept_path, dropped_path);
  ASSERT_EQ(WriteStream(kept, "S", Bytes("temp")), S_OK);
  ASSERT_EQ(kept->Commit(STGC_OVERWRITE), S_OK);
  kept.Reset();
  dropped.Reset();
  EXPECT_EQ(Entries(), std::vector<std::string>{kept_path.filename().string()});
  EXPECT_EQ(Content(Open(kept_path.filename().string(), 0x20)), "temp");
}

}  // namespace
}  // namespace kv::storage::test
