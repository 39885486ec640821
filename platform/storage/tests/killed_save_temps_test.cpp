// A save killed before its rename leaves its temporary file beside the
// job; the next save of that job removes it, and only files of its own
// name pattern whose lock nobody holds.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "platform/storage/tests/storage_test_support.h"
#include "platform/testing/traced_save.h"

namespace kv::storage::test {
namespace {

HRESULT Save(const std::filesystem::path& path, size_t size, uint32_t seed) {
  ComPtr<IStorage> s;
  HRESULT hr = StgCreateDocfile(U16(path.string()).c_str(), 0x1012, 0, &s);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = WriteStream(s, "Payload", Pattern(size, seed)))) return hr;
  return s->Commit(STGC_OVERWRITE);
}

class KilledSaveTemps : public ScratchFolder {};

TEST_F(KilledSaveTemps, TheNextSaveRemovesWhatAKilledSaveLeft) {
  ASSERT_EQ(Save(Path("job.kvp"), 100, 1), S_OK);
  // A save killed while it writes its temporary file, stopped there by
  // construction: the file is left beside the job.
  {
    kvtesting::TracedSave save([&] { return Save(Path("job.kvp"), 1 << 20, 2) == S_OK ? 0 : 1; }, Path("job.kvp"));
    ASSERT_TRUE(save.traced()) << "the test traces the saving child with ptrace(2), which this system refuses";
    ASSERT_TRUE(save.RunTo(kvtesting::TracedSave::Point::kWrite, 2)) << "exit " << save.exit_code();
    save.Kill();
  }
  ASSERT_EQ(Entries().size(), 2u) << "the killed save's temporary file is left";
  ASSERT_EQ(Save(Path("job.kvp"), 100, 3), S_OK);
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
