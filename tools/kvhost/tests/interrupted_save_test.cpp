// A save that dies part-way (the storage's exit seam stands for a kill)
// leaves the job as it was before or as it is after, never a mix: an
// outside reader (python3-olefile) opens it and the host reads one of the
// two contents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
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

}  // namespace
