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

}  // namespace
}  // namespace kv::storage::test
