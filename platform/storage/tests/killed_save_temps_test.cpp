// A save killed before its rename leaves its temporary file beside the
// job; the next save of that job removes it, and only files of its own
// name pattern whose lock nobody holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/storage/tests/storage_test_support.h"

namespace kv::storage::test {
namespace {

HRESULT Save(const std::filesystem::path& path, size_t size, uint32_t seed) {
  ComPtr<IStorage> s;
  HRESULT hr = StgCreateDocfile(U16(path.string()).c_str(), 0x1012, 0, &s);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = WriteStream(s, "Payload", Pattern(size, seed)))) return hr;
  return s->Commit(STGC_OVERWRITE);
}

class KilledSaveTemps : public ScratchFolder {
 protected:
  // The temporary file a save is writing, once it holds some bytes.
  std::string TempBeingWritten() const {
    for (const std::string& name : Entries())
      if (name.rfind(".job.kvp.", 0) == 0 && std::filesystem::file_size(Path(name)) > 0) return name;
    return "";
  }

  // Kills a child that saves the job over and over while it writes a
  // temporary file; answers whether a temporary file was left.
  bool KillASaveInTheMiddle() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (uint32_t g = 0;; ++g)
        if (Save(Path("job.kvp"), 24 << 20, g) != S_OK) ::_exit(3);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TempBeingWritten().empty() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return Entries().size() > 1;
  }
};

TEST_F(KilledSaveTemps, TheNextSaveRemovesWhatAKilledSaveLeft) {
  ASSERT_EQ(Save(Path("job.kvp"), 100, 1), S_OK);
  bool left = false;
  for (int attempt = 0; attempt < 10 && !left; ++attempt) left = KillASaveInTheMiddle();
  ASSERT_TRUE(left) << "no save was caught before its rename";
  ASSERT_EQ(Save(Path("job.kvp"), 100, 2), S_OK);
  EXPECT_EQ(Entries(), std::vector<std::string>{"job.kvp"});
}

TEST_F(KilledSaveTemps, OnlyUnlockedFilesOfTheJobsOwnPatternGo) {
  const std::vector<std::string> kept = {
      ".job.kvp.Ab12C",     // too short
      ".job.kvp.Ab12Cde",   // too long
      ".job.kvp.Ab-2Cd",    // not what mkstemp makes
      ".other.kvp.Ab12Cd",  // another job's
      "job.kvp.Ab12Cd",     // not hidden
      ".job.kvp.Lock12",    // a save in progress holds its lock
  };
  for (const std::string& name : kept) std::ofstream(Path(name)) << "x";
  std::filesystem::create_directory(Path(".job.kvp.Dir123"));
  std::ofstream(Path("elsewhere")) << "x";
  std::filesystem::create_symlink(Path("elsewhere"), Path(".job.kvp.Link12"));
  std::ofstream(Path(".job.kvp.Qw34Er")) << "abandoned";
  const int held = ::open(Path(".job.kvp.Lock12").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);

  ASSERT_EQ(Save(Path("job.kvp"), 100, 1), S_OK);
  ::close(held);

  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {".job.kvp.Dir123", ".job.kvp.Link12", "elsewhere", "job.kvp"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
}

}  // namespace
}  // namespace kv::storage::test
