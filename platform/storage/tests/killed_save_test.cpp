// A save killed at any point leaves the last good file readable.
#include <string>

#include "platform/storage/tests/storage_test_support.h"
#include "platform/testing/traced_save.h"

namespace kv::storage::test {
namespace {

size_t PayloadSize(uint32_t generation) { return 3000 + (generation * 7919u) % 60000u; }

HRESULT SaveGeneration(const std::filesystem::path& path, uint32_t generation) {
  ComPtr<IStorage> s;
  HRESULT hr = StgCreateDocfile(U16(path.string()).c_str(), 0x1012, 0, &s);
  if (FAILED(hr)) return hr;
  std::vector<uint8_t> gen(4);
  for (int i = 0; i < 4; ++i) gen[i] = static_cast<uint8_t>(generation >> (8 * i));
  if (FAILED(hr = WriteStream(s, "Generation", gen))) return hr;
  ComPtr<IStorage> objects;
  if (FAILED(hr = s->CreateStorage(u"Objects", 0x1012, 0, 0, &objects))) return hr;
  if (FAILED(hr = WriteStream(objects, "Payload", Pattern(PayloadSize(generation), generation)))) return hr;
  return s->Commit(STGC_OVERWRITE);
}

// The generation the file holds, checked whole; -1 when it is unreadable.
int64_t ReadGeneration(const std::filesystem::path& path) {
  ComPtr<IStorage> s;
  if (StgOpenStorage(U16(path.string()).c_str(), nullptr, 0x20, nullptr, 0, &s) != S_OK) return -1;
  std::vector<uint8_t> gen, payload;
  ComPtr<IStorage> objects;
  if (ReadStream(s, "Generation", &gen) != S_OK || gen.size() != 4) return -1;
  if (s->OpenStorage(u"Objects", nullptr, 0x10, nullptr, 0, &objects) != S_OK) return -1;
  uint32_t g = gen[0] | gen[1] << 8 | gen[2] << 16 | uint32_t{gen[3]} << 24;
  if (ReadStream(objects, "Payload", &payload) != S_OK || payload != Pattern(PayloadSize(g), g)) return -1;
  return g;
}

class KilledSave : public ScratchFolder {};

// Each save of a new generation is killed at a known point, stopped there
// by construction: at its first, middle and last write into the new file,
// before that file is synced, just before it takes the job's name and just
// after. Before, the file on disk is the last generation saved, whole;
// after, the new one.
TEST_F(KilledSave, TheLastCommittedFileSurvivesAKillAtAnyPoint) {
  using kvtesting::TracedSave;
  const auto file = Path("job.kvp");
  ASSERT_EQ(SaveGeneration(file, 0), S_OK);
  int64_t on_disk_before = 0;
  uint32_t generation = 0;
  for (int round = 0; round < 3; ++round) {
    // How many writes a save of the next generation makes, counted on a
    // save of it beside the job under the same name.
    std::filesystem::create_directories(Path("count"));
    int writes = 0;
    {
      TracedSave count([&] { return SaveGeneration(Path("count/job.kvp"), generation + 1) == S_OK ? 0 : 1; },
                       Path("count/job.kvp"));
      ASSERT_TRUE(count.traced()) << "the test traces the saving child with ptrace(2), which this system refuses";
      writes = count.Finish();
      ASSERT_EQ(count.exit_code(), 0);
    }
    ASSERT_GT(writes, 0);
    for (const TracedSave::Moment& k : TracedSave::MomentsOfASave(writes)) {
      SCOPED_TRACE(std::string(k.what) + ", round " + std::to_string(round));
      const uint32_t g = generation + 1;
      TracedSave save([&] { return SaveGeneration(file, g) == S_OK ? 0 : 1; }, file);
      ASSERT_TRUE(save.traced());
      ASSERT_TRUE(save.RunTo(k.point, k.count)) << "the save ended before the moment (exit " << save.exit_code() << ")";
      save.Kill();
      const int64_t on_disk = ReadGeneration(file);
      ASSERT_GE(on_disk, 0) << "the file was left unreadable";
      EXPECT_EQ(on_disk, k.published ? int64_t{g} : on_disk_before);
      on_disk_before = on_disk;
      // The payload's size differs between generations: the next round
      // counts its writes again.
      if (k.published) generation = g;
    }
  }
}

}  // namespace
}  // namespace kv::storage::test
