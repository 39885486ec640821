// Share modes hold between processes: what another process may open while
// one holds the file.
#include <sys/wait.h>
#include <unistd.h>

#include "platform/storage/tests/storage_test_support.h"

namespace kv::storage::test {
namespace {

// STGM_CREATE (0x1000), STGM_SHARE_EXCLUSIVE (0x10) and STGM_READWRITE (0x2).
constexpr DWORD kCreateRW = 0x1012;

// Opens the file in a separate process and answers what that process got.
HRESULT OpenFromOtherProcess(const std::filesystem::path& path, DWORD mode) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // An exit status carries only eight bits, so the HRESULT is reduced to 0, 1 or 2 and turned
    // back by the parent. _exit ends the child here: returning would run the rest of the test, and
    // its TearDown, a second time.
    HRESULT hr = OpenResult(path, mode);
    ::_exit(hr == S_OK ? 0 : hr == STG_E_SHAREVIOLATION ? 1 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code. E_UNEXPECTED matches no expected result, so a
  // crash fails the test.
  if (!WIFEXITED(status)) return E_UNEXPECTED;
  switch (WEXITSTATUS(status)) {
    case 0: return S_OK;
    case 1: return STG_E_SHAREVIOLATION;
    default: return E_FAIL;
  }
}

class ShareLock : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    // Goes out of scope at the end of SetUp, so each test starts with a committed file that nobody
    // holds.
    ComPtr<IStorage> s;
    ASSERT_EQ(StgCreateDocfile(U16(file().string()).c_str(), kCreateRW, 0, &s), S_OK);
    ASSERT_EQ(WriteStream(s, "S", Bytes("x")), S_OK);
    ASSERT_EQ(s->Commit(STGC_OVERWRITE), S_OK);
  }
  std::filesystem::path file() const { return Path("Remote_users.yff"); }
};

TEST_F(ShareLock, AnotherProcessOpensOnlyWhatTheHoldersModeAllows) {
  struct Case {
    DWORD held;
    DWORD other;
    HRESULT expected;
  };
  // 0x12 is exclusive read-write, 0x10 exclusive read, and 0x20 read while denying writers. Both
  // sides count: with 0x20 held, another 0x20 gets in but 0x12 does not, and after
  // STGM_SHARE_DENY_NONE, which denies nothing, 0x12 is still refused because the newcomer itself
  // asks for exclusive use.
  const Case cases[] = {
      {0x12, 0x12, STG_E_SHAREVIOLATION},
      {0x12, 0x20, STG_E_SHAREVIOLATION},
      {0x12, 0x10, STG_E_SHAREVIOLATION},
      {0x12 | STGM_TRANSACTED, 0x12, STG_E_SHAREVIOLATION},
      {0x20, 0x20, S_OK},
      {0x20, 0x12, STG_E_SHAREVIOLATION},
      {STGM_SHARE_DENY_NONE, 0x20, S_OK},
      {STGM_SHARE_DENY_NONE, 0x12, STG_E_SHAREVIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.held << " then " << c.other);
    ComPtr<IStorage> holder;
    ASSERT_EQ(StgOpenStorage(U16(file().string()).c_str(), nullptr, c.held, nullptr, 0, &holder), S_OK);
    EXPECT_EQ(OpenFromOtherProcess(file(), c.other), c.expected);
    holder.Reset();
    // An exclusive open succeeds only if the release gave up the whole lock, so this also shows
    // that nothing carries over into the next case.
    EXPECT_EQ(OpenFromOtherProcess(file(), 0x12), S_OK);
  }
}

TEST_F(ShareLock, AFileBeingRewrittenStaysLockedAcrossItsCommit) {
  ComPtr<IStorage> writer;
  ASSERT_EQ(StgCreateDocfile(U16(file().string()).c_str(), kCreateRW, 0, &writer), S_OK);
  EXPECT_EQ(OpenFromOtherProcess(file(), 0x12), STG_E_SHAREVIOLATION);
  ASSERT_EQ(WriteStream(writer, "S", Bytes("y")), S_OK);
  ASSERT_EQ(writer->Commit(STGC_OVERWRITE), S_OK);
  // A plain reader is refused as well. If a commit put a new file in the old one's place, a lock
  // on the old one alone would no longer guard the name.
  EXPECT_EQ(OpenFromOtherProcess(file(), 0x20), STG_E_SHAREVIOLATION);
  writer.Reset();
  EXPECT_EQ(OpenFromOtherProcess(file(), 0x12), S_OK);
}

TEST_F(ShareLock, CreatingOverAnExclusivelyHeldFileIsRefused) {
  ComPtr<IStorage> holder;
  ASSERT_EQ(StgOpenStorage(U16(file().string()).c_str(), nullptr, 0x12, nullptr, 0, &holder), S_OK);
  // Forks by itself because OpenFromOtherProcess only opens, while this case is about STGM_CREATE,
  // which must not get past the holder's lock.
  pid_t pid = ::fork();
  if (pid == 0) {
    ComPtr<IStorage> s;
    HRESULT hr = StgCreateDocfile(U16(file().string()).c_str(), kCreateRW, 0, &s);
    ::_exit(hr == STG_E_SHAREVIOLATION ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WEXITSTATUS means something only after WIFEXITED, hence the order.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kv::storage::test
