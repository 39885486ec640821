/*
 * Runs the emblem engine through the fixture and checks the item file it writes and the logo it
 * copies beside that file. Each run reports two results, `started` for the start of the session
 * and `ended` for the worker's part, and the failure tests tell by them where a run broke off.
 * Covered are a normal run and its repeat, a missing logo, a missing temporary folder and a
 * file-size limit.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "report_pictures_fixture.h"
#include "reports/engines/EmblemReport/emblem_report_ids.h"

namespace report_pictures {
namespace {

namespace fs = std::filesystem;

const char kLogoFragment[] = "<body><img src=\"KORVEL2.gif\" alt=\"Korvel\" align=\"absmiddle\" /><p /><br /></body>";

using LogoItem = ReportPictures;

TEST_F(LogoItem, CopiesTheLogoBesideTheItemAndWritesTheFixedFragment) {
  const fs::path logo = app_dir_ / "reports" / "KORVEL2.gif";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // permissions change and the engine reads them.
  std::ofstream(logo, std::ios::binary) << "GIF89a logo";
  fs::permissions(logo, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ComPtr<IReportEngine> engine = Engine(CLSID_EmblemReportEngine);
  const RunResult run = Run(engine.Get());
  ASSERT_EQ(run.started, S_OK);
  EXPECT_EQ(run.ended, S_OK);
  EXPECT_EQ(fs::path(run.item_file).parent_path(), temp_dir_);
  EXPECT_EQ(fs::path(run.item_file).filename().string().substr(0, 3), "ITM");
  EXPECT_EQ(ReadBytes(run.item_file), Utf16File(kLogoFragment));
  const fs::path copy = temp_dir_ / "KORVEL2.gif";
  EXPECT_EQ(ReadBytes(copy), ReadBytes(logo));
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  // The mask drops the file-type bits. A copy that took over the logo's permissions would show
  // 0444 here.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a read-only logo still gives a replaceable copy";

  // A second logo item replaces the copy and writes an item of its own.
  std::ofstream(copy, std::ios::binary | std::ios::trunc) << "stale";
  const RunResult second = Run(engine.Get());
  // The item file is new in each run, while the logo copy keeps its one name and is overwritten.
  EXPECT_NE(second.item_file, run.item_file);
  EXPECT_EQ(ReadBytes(second.item_file), Utf16File(kLogoFragment));
  EXPECT_EQ(ReadBytes(copy), ReadBytes(logo));
}

TEST_F(LogoItem, AMissingLogoStillGivesTheItemWithoutAPicture) {
  // No logo is put into the application folder in this test, and the session is still expected to
  // succeed.
  const RunResult run = Run(Engine(CLSID_EmblemReportEngine).Get());
  ASSERT_EQ(run.started, S_OK);
  EXPECT_EQ(run.ended, S_OK);
  // The fragment does not depend on the copy: it names the picture even though there is none.
  EXPECT_EQ(ReadBytes(run.item_file), Utf16File(kLogoFragment));
  EXPECT_FALSE(fs::exists(temp_dir_ / "KORVEL2.gif"));
}

TEST_F(LogoItem, AnItemFileThatCannotBeMadeFailsTheSession) {
  setenv("TMPDIR", (dir_ / "gone").c_str(), 1);  // a temporary folder that is not there
  const RunResult run = Run(Engine(CLSID_EmblemReportEngine).Get());
  EXPECT_TRUE(FAILED(run.started)) << "a failure HRESULT, never a bare system number";
  EXPECT_TRUE(run.item_file.empty());
}

TEST_F(LogoItem, AnItemFileThatCannotBeWrittenFailsTheSession) {
  // The mark goes in, the fragment does not.
  const RunResult run = RunWithFileSizeLimit(Engine(CLSID_EmblemReportEngine).Get(), 64);
  // Starting succeeds because the limit only bites when the worker writes: the fragment has 80
  // characters, 160 bytes in UTF-16, against a limit of 64.
  ASSERT_EQ(run.started, S_OK);
  EXPECT_TRUE(FAILED(run.ended)) << "the worker's file error ends the session as a failure";
}

}  // namespace
}  // namespace report_pictures
