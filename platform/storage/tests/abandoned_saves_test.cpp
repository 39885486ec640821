// A process that abandons its saves (it was told to stop) removes their
// temporary files and publishes nothing afterwards. Abandoning is for good,
// so each case runs in a child process.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/storage/saves_in_progress.h"
#include "platform/storage/tests/storage_test_support.h"

namespace kv::storage::test {
namespace {

// Runs `body` in a child and answers its exit code (-1 when it crashed).
template <class Body>
int InChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AbandonedSaves : public ScratchFolder {};

TEST_F(AbandonedSaves, TheTemporaryFileGoesAndTheTargetKeepsItsOldContent) {
  const auto target = Path("job.kvp"), temp = Path(".job.kvp.part");
  std::ofstream(target) << "old";
  EXPECT_EQ(InChild([&] {
              std::ofstream(temp) << "half written";
              if (BeginSave(temp.string()) != S_OK) return 1;
              AbandonSavesInProgress();
              if (FinishSave(temp.string(), target.string(), true) != E_ABORT) return 2;
              return 0;
            }),
            0);
  EXPECT_EQ(Entries(), std::vector<std::string>{"job.kvp"});
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
}

TEST_F(AbandonedSaves, NoSaveStartsOrCommitsAfterwards) {
  const auto target = Path("job.kvp");
  EXPECT_EQ(InChild([&] {
              ComPtr<IStorage> s;
              if (StgCreateDocfile(U16(target.string()).c_str(), 0x1012, 0, &s) != S_OK) return 1;
              if (WriteStream(s.Get(), "Data", Bytes("content")) != S_OK) return 2;
              AbandonSavesInProgress();
              return s->Commit(STGC_OVERWRITE) == E_ABORT ? 0 : 3;
            }),
            0);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(AbandonedSaves, ASaveThatEndsBeforehandIsKept) {
  const auto target = Path("job.kvp");
  EXPECT_EQ(InChild([&] {
              ComPtr<IStorage> s;
              if (StgCreateDocfile(U16(target.string()).c_str(), 0x1012, 0, &s) != S_OK) return 1;
              if (WriteStream(s.Get(), "Data", Bytes("content")) != S_OK) return 2;
              if (s->Commit(STGC_OVERWRITE) != S_OK) return 3;
              AbandonSavesInProgress();
              return 0;
            }),
            0);
  std::vector<uint8_t> data;
  ComPtr<IStorage> s;
  ASSERT_EQ(StgOpenStorage(U16(target.string()).c_str(), nullptr, 0x20, nullptr, 0, &s), S_OK);
  ASSERT_EQ(ReadStream(s.Get(), "Data", &data), S_OK);
  EXPECT_EQ(data, Bytes("content"));
}

// What a process keeps of its own work (STGM_KV_KEPT_ON_STOP) is saved
// through a stop all the same: begun before it and committed after, or
// begun after it.
TEST_F(AbandonedSaves, ASaveKeptOnStopIsNeitherRemovedNorRefused) {
  const auto before = Path("history.yff"), after = Path("later.yff");
  EXPECT_EQ(InChild([&] {
              ComPtr<IStorage> s;
              if (StgCreateDocfile(U16(before.string()).c_str(), 0x1012 | STGM_KV_KEPT_ON_STOP, 0, &s) != S_OK)
                return 1;
              if (WriteStream(s.Get(), "Data", Bytes("Gr\xC3\xBC\xC3\x9F" "e")) != S_OK) return 2;
              AbandonSavesInProgress();
              if (s->Commit(STGC_OVERWRITE) != S_OK) return 3;
              ComPtr<IStorage> t;
              if (StgCreateDocfile(U16(after.string()).c_str(), 0x1012 | STGM_KV_KEPT_ON_STOP, 0, &t) != S_OK)
                return 4;
              if (WriteStream(t.Get(), "Data", Bytes("\xE6\xB5\x8B")) != S_OK) return 5;
              return t->Commit(STGC_OVERWRITE) == S_OK ? 0 : 6;
            }),
            0);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"history.yff", "later.yff"}));
  for (const auto& [path, content] : {std::pair{before, Bytes("Gr\xC3\xBC\xC3\x9F" "e")}, std::pair{after, Bytes("\xE6\xB5\x8B")}}) {
    std::vector<uint8_t> data;
    ComPtr<IStorage> s;
    ASSERT_EQ(StgOpenStorage(U16(path.string()).c_str(), nullptr, 0x20, nullptr, 0, &s), S_OK);
    ASSERT_EQ(ReadStream(s.Get(), "Data", &data), S_OK);
    EXPECT_EQ(data, content);
  }
}

}  // namespace
}  // namespace kv::storage::test
