// A save that dies part-way (the storage's exit seam stands for a kill)
// leaves the job as it was before or as it is after, never a mix: an
// outside reader (python3-olefile) opens it and the host reads one of the
// two contents. A file kvhost replaces through the one replacing home (the
// registry) is on disk whole before it takes its name, as a kvhost traced
// system call by system call shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/testing/traced_save.h"
#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;
namespace fs = std::filesystem;

constexpr int kSeamExitStatus = 86;

bool OlefileOpens(const std::string& path) {
  const std::string command =
      "/usr/bin/python3 -c 'import olefile, sys; f = olefile.OleFileIO(sys.argv[1]); f.listdir(); f.close()' '" +
      path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(InterruptedSave, TheJobIsEitherTheOldOrTheNewOneWhereverTheSaveDies) {
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null"), 0)
      << "python3-olefile (Debian python3-olefile) judges the files";
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  const std::string job = scratch.Path("held.kvp"), pristine = scratch.Path("pristine.kvp");
  ASSERT_EQ(scratch.Run("--quiet project new " + job + " --point OLD-NAME --point P2").exit_code, 0);
  fs::copy_file(job, pristine);
  const auto size = static_cast<uint64_t>(fs::file_size(job));
  int old_outcomes = 0, new_outcomes = 0;
  // Before the first sector, on and past sector boundaries, midway, the last
  // byte, the whole temporary file before and after it takes the name, and
  // a save that comes through.
  for (uint64_t n : {uint64_t{0}, uint64_t{513}, size / 2, size - 1, size, size + 1, size * 100}) {
    SCOPED_TRACE("exit after " + std::to_string(n) + " of about " + std::to_string(size) + " bytes");
    fs::copy_file(pristine, job, fs::copy_options::overwrite_existing);
    ::setenv("KV_TEST_SAVE_EXIT_AFTER", ("held.kvp:" + std::to_string(n)).c_str(), 1);
    const Outcome set = scratch.Run("--quiet project set " + job + " " + job + " --force --select OLD-NAME --value 1=NEW-NAME");
    ::unsetenv("KV_TEST_SAVE_EXIT_AFTER");
    EXPECT_TRUE(set.exit_code == 0 || set.exit_code == kSeamExitStatus) << set.exit_code << " " << set.err;
    EXPECT_TRUE(OlefileOpens(job));
    const Outcome dump = scratch.Run("--quiet project dump " + job);
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    const bool is_old = Has(dump.out, "OLD-NAME") && !Has(dump.out, "NEW-NAME");
    const bool is_new = Has(dump.out, "NEW-NAME") && !Has(dump.out, "OLD-NAME");
    EXPECT_TRUE(is_old || is_new) << dump.out;
    EXPECT_TRUE(Has(dump.out, "P2")) << dump.out;
    old_outcomes += is_old;
    new_outcomes += is_new;
  }
  EXPECT_GT(old_outcomes, 0) << "no save died before its end";
  EXPECT_GT(new_outcomes, 0) << "no save came through";
}

// `reg add` rewrites the registry for each class it registers: traced to
// the first new file's sync, that file holds what the registry is to hold
// and the registry is still the old one; the rename then gives it what was
// synced.
TEST(InterruptedSave, AFileKvhostReplacesIsSyncedBeforeItTakesItsName) {
  Scratch scratch;
  ASSERT_TRUE(scratch.Register("VumoData"));
  const std::filesystem::path registry = scratch.Path("registry.reg");
  const std::string old_bytes = ReadWholeFile(registry);
  const std::string kvhost = std::string(KV_BUILD_DIR_PATH) + "/bin/kvhost";
  const std::string module = std::string(KV_BUILD_DIR_PATH) + "/lib/KVProject.so";
  const std::string err = scratch.Path("reg.err"), folder = scratch.dir();
  kvtesting::TracedSave save(
      [&] {
        const int to_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (to_err < 0 || ::dup2(to_err, STDERR_FILENO) < 0 || ::chdir(folder.c_str()) != 0) return 126;
        ::setenv("HOME", folder.c_str(), 1);
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        ::execl(kvhost.c_str(), "kvhost", "--registry", registry.c_str(), "--quiet", "reg", "add", module.c_str(),
                static_cast<char*>(nullptr));
        return 127;
      },
      registry);
  ASSERT_TRUE(save.traced()) << "the test traces kvhost with ptrace(2), which this system refuses";
  const auto new_file = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(registry.parent_path()))
      if (entry.path().filename().string().rfind(".registry.reg.", 0) == 0) return entry.path();
    return std::filesystem::path();
  };
  ASSERT_TRUE(save.RunTo(kvtesting::TracedSave::Point::kSync))
      << "kvhost replaced the registry without syncing the new file first (exit " << save.exit_code() << ")\n"
      << ReadWholeFile(err);
  const std::filesystem::path synced = new_file();
  ASSERT_FALSE(synced.empty()) << "at the sync, no new file beside the registry";
  const std::string new_bytes = ReadWholeFile(synced);
  EXPECT_NE(new_bytes, old_bytes);
  EXPECT_EQ(ReadWholeFile(registry), old_bytes) << "the registry changed before its new file was synced";
  ASSERT_TRUE(save.RunTo(kvtesting::TracedSave::Point::kPublished));
  EXPECT_EQ(ReadWholeFile(registry), new_bytes) << "the rename gave the registry other bytes than were synced";
  // Untraced for the rest: its leak check at the end stops every thread.
  EXPECT_EQ(save.LetGo(), 0) << ReadWholeFile(err);
}

}  // namespace
