// The files kvhost writes for its user take the mode the user's umask gives
// any new file: the options file (written back after every command), the
// registry (`reg add`) and the pictures an export writes beside its KML.
// A key file written again keeps the mode it has. (An export given --force
// replaces its files with new ones, which take the umask again.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Outcome;
using kvhost_test::Scratch;

using kvhost_test::kSampleSurvey;

// The permission bits of the file in octal, as ls and chmod speak of them.
std::string ModeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

// The process's umask for the length of a scope: kvhost inherits it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

class KvhostFileModes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("KmlCmd"));
    const Outcome made =
        scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport '" + kSampleSurvey + "' --save survey.kvp");
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostFileModes::scratch_;

TEST_F(KvhostFileModes, NewFilesTakeTheUmaskAndKeyFilesWrittenAgainKeepTheirMode) {
  const ScopedUmask mask(027);
  const std::string options = scratch_->Path("own-options.reg");
  const std::string registry = scratch_->Path("registry.reg");
  const std::string picture = scratch_->Path("kml/point0.png");
  const std::string export_args =
      "--quiet --options " + options + " export --filter Korvel.KmlMapExport --job survey.kvp kml/map.kml";
  ASSERT_EQ(::mkdir(scratch_->Path("kml").c_str(), 0755), 0);

  const Outcome first = scratch_->Run(export_args);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(ModeOf(options), "0640") << "a new options file";
  EXPECT_EQ(ModeOf(picture), "0640") << "a new picture";

  // Kept to their owner by hand, then written again.
  for (const std::string& path : {options, registry}) ASSERT_EQ(::chmod(path.c_str(), 0600), 0) << path;
  const Outcome again = scratch_->Run(export_args + " --force");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const Outcome registered =
      scratch_->Run("reg add '" + std::string(KV_BUILD_DIR_PATH) + "/lib/KmlCmd.so'");
  ASSERT_EQ(registered.exit_code, 0) << registered.err;
  const struct {
    const char* what;
    std::string path;
  } rewritten[] = {{"the options file", options}, {"the registry", registry}};
  for (const auto& file : rewritten) EXPECT_EQ(ModeOf(file.path), "0600") << file.what << " written again";
}

}  // namespace
