// A save killed at any point leaves the last good file readable.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/storage/tests/storage_test_support.h"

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

TEST_F(KilledSave, TheLastCommittedFileSurvivesAKillAtAnyPoint) {
  const auto file = Path("job.kvp");
  ASSERT_EQ(SaveGeneration(file, 0), S_OK);
  std::mt19937 rng(20240611);
  uint32_t next_generation = 1;
  int64_t last_acknowledged = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const uint32_t first = next_generation;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(acks[0]);
      for (uint32_t g = first;; ++g) {
        if (SaveGeneration(file, g) != S_OK) ::_exit(3);
        if (::write(acks[1], &g, sizeof g) != sizeof g) ::_exit(4);
      }
    }
    ::close(acks[1]);
    // Let a few saves complete, then kill the next one somewhere inside.
    uint32_t g = 0;
    for (unsigned wait_for = rng() % 3; wait_for > 0; --wait_for)
      if (::read(acks[0], &g, sizeof g) == sizeof g) last_acknowledged = g;
    volatile unsigned spinning = 0;
    for (unsigned spin = rng() % 400000; spin > 0; --spin) spinning = spin;
    (void)spinning;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;
    while (::read(acks[0], &g, sizeof g) == sizeof g) last_acknowledged = g;
    ::close(acks[0]);

    int64_t on_disk = ReadGeneration(file);
    ASSERT_GE(on_disk, 0) << "the file was left unreadable";
    // Either the last acknowledged save or the one in flight when killed.
    EXPECT_GE(on_disk, last_acknowledged);
    last_acknowledged = std::max(last_acknowledged, on_disk);
    next_generation = static_cast<uint32_t>(last_acknowledged) + 1;
  }
}

}  // namespace
}  // namespace kv::storage::test
