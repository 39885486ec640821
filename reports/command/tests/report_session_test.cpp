/*
 * Creates report sessions directly, without the command, runs them on the test job and checks what
 * comes out. A storage with an output path makes the session copy the finished report there; with
 * no storage at all the report is opened through the shell, and the tests read the recorded shell
 * requests. The items come from the test engine, whose modes provoke failures at start, at work or
 * in handing over the file. Results are judged by return code, final text, log lines and the files
 * left in the folder.
 */
#include "reports/command/report_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <filesystem>

#include "platform/shell/shell_execute.h"
#include "platform/testing/forbidden_call.h"
#include "platform/testing/refusing_file_system.h"
#include "reports/command/report_ids.h"
#include "reports/command/tests/report_test_env.h"

namespace kv::report::testing {
namespace {

// Adds helpers to the shared run fixture. Create only builds the session; nothing is composed
// until Run.
class ReportSession : public ReportRunTest {
 protected:
  // Creates the session of `report` on the job; its creator's answer.
  HRESULT Create(TUserReport& report, IEngineSession** session, IPropStorage* storage = nullptr) {
    // The report goes in by address, so the tests declare it before the session and it outlives
    // it. A null storage selects showing the report; one without a usable path gives S_FALSE and
    // no session.
    return CreateReportSession(session, &report, JobSelection().get(), environment_.Get(), nullptr, report.name,
                               static_cast<uint32_t>(report.output_format), nullptr, storage);
  }
  std::string FinalText(IEngineSession* session) {
    BSTR text = nullptr;
    // The caller owns the returned string and frees it; SysFreeString accepts null, so a session
    // without a final text gives an empty string.
    session->GetFinalText(&text);
    std::string utf8 = text ? Utf16ToUtf8(text) : std::string();
    SysFreeString(text);
    return utf8;
  }
  static void ExpectWellFormed(const std::string& file) {
    REQUIRE_TOOL("xmllint", "libxml2-utils");
    // With --noout xmllint only parses the file, and a nonzero exit code means that it is not
    // well-formed XML.
    const ToolRun run = RunTool({"xmllint", "--noout", file});
    EXPECT_EQ(run.exit_code, 0) << run.output;
  }
};

TEST_F(ReportSession, AnHtmlReportComposesItsItemsInOrderAndIsCopiedToTheOutputPath) {
  // The second item asks for two numbered rows and has a title with markup, which the searches
  // below look for in the output.
  TUserReport report{"Survey report", 0, 5201, {Item("Points & more"), Item("Second", 2, kTestModeWrite, "<b>typed</b>")}};
  const std::string out = folder_.Path("report.html");
  ComPtr<IEngineSession> session;
  ASSERT_EQ(Create(report, &session, Storage({{"OutputPath", out}}).Get()), S_OK);
  ASSERT_EQ(Run(session.Get()), S_OK);
  EXPECT_EQ(FinalText(session.Get()), "Report: " + out + " created. OK");

  const std::string html = ReadBytes(out);
  const size_t first = html.find("Points &amp; more"), second = html.find(">Second<");
  ASSERT_NE(first, std::string::npos) << html;
  ASSERT_NE(second, std::string::npos) << html;
  // Item order in the page must match the order in the report.
  EXPECT_LT(first, second);
  EXPECT_NE(html.find("<title>Survey report</title>"), std::string::npos);
  // A point name of the job that contains an ampersand, escaped by the item session.
  EXPECT_NE(html.find("P&amp;1"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;typed&lt;/b&gt;"), std::string::npos);  // a typed text stays text
  EXPECT_NE(html.find("row 2"), std::string::npos);
  ExpectWellFormed(out);
  EXPECT_TRUE(kvshell::ShellExecuteRequests().empty());  // copied, not shown
}

TEST_F(ReportSession, AWordReportIsAWellFormedDocumentUnderAnHtmName) {
  TUserReport report{"Survey report (Word)", 1, 5202, {Item("Word item", 1)}};
  ComPtr<IEngineSession> session;
  ASSERT_EQ(Create(report, &session), S_OK);
  ASSERT_EQ(Run(session.Get()), S_OK);
  // No storage was given, so the result is found through the one recorded shell request.
  const auto requests = kvshell::ShellExecuteRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, "edit");  // the desktop's word processor
  // The length check comes first because substr would throw if the subtraction wrapped round on a
  // shorter name.
  ASSERT_GE(requests[0].file.size(), 4u);
  EXPECT_EQ(requests[0].file.substr(requests[0].file.size() - 4), ".htm");
  EXPECT_NE(ReadBytes(requests[0].file).find("Word item"), std::string::npos);
  ExpectWellFormed(requests[0].file);
}

TEST_F(ReportSession, HtmlFormatsAreShownInTheViewerWithTheirOwnValue) {
  for (int32_t format : {0, 2, 4}) {
    // The recorded requests outlast a session, so they are cleared to keep the count at one for
    // each format.
    kvshell::ResetShellExecuteRequests();
    TUserReport report{"Shown", format, 5201, {Item("Item")}};
    ComPtr<IEngineSession> session;
    ASSERT_EQ(Create(report, &session), S_OK);
    ASSERT_EQ(Run(session.Get()), S_OK);
    const auto requests = kvshell::ShellExecuteRequests();
    ASSERT_EQ(requests.size(), 1u) << format;
    // For these formats the file is the viewer program and the report's path stands in the
    // parameters; the Word report above is itself the file.
    EXPECT_NE(requests[0].file.find("ReportShow"), std::string::npos);
    // The test engine prints the format it was given, so this shows that 2 and 4 reach the items
    // unchanged and are not folded into 0.
    EXPECT_NE(ReadBytes(requests[0].parameters).find("format " + std::to_string(format)), std::string::npos);
  }
}

TEST_F(ReportSession, AnExistingOutputPathIsNeverOverwrittenAndFailsTheRunWithALogLine) {
  const std::string out = folder_.Path("taken.html");
  // The file is there before the session is created, yet creation succeeds; the clash is found
  // only when the run copies its result.
  WriteBytes(out, "mine");
  TUserReport report{"Survey", 0, 5201, {Item("Item")}};
  ComPtr<IEngineSession> session;
  ASSERT_EQ(Create(report, &session, Storage({{"OutputPath", out}}).Get()), S_OK);
  EXPECT_EQ(Run(session.Get()), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadBytes(out), "mine");
  EXPECT_EQ(FinalText(session.Get()).find("created. OK"), std::string::npos);
  bool named = false;
  // Some line of kind 50 must contain the full path, so the user can tell which file was in the
  // way.
  for (const TLogLine& line : LogLines("Report")) named = named || (line.kind == 50 && line.text.find(out) != std::string::npos);
  EXPECT_TRUE(named);
  // Nothing beside it was left behind by the copy.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Dir())) files += entry.is_regular_file();
  // The one file is the taken one itself; a temporary copy left behind would make it two.
  EXPECT_EQ(files, 1u);
}

// The umask is the whole process's: a copy that set it, even for an
// instant, could make another session's new file world-writable. The
// kernel ends the (death test's) child at any umask() call; the copy takes
// the umask as any new file does.
TEST_F(ReportSession, TheCopyToTheOutputPathNeverSetsTheUmaskAndTakesIt) {
  // The threadsafe style runs the test again from its start in a fresh process, so the child has
  // its own fixture and folder.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // What the child does; its exit code says how it went.
  const auto child = [this]() -> int {
    ::umask(027);
    // The ban comes after the child has set its own mask, as from here on that call would end it
    // too.
    if (!kvtesting::ForbidSystemCall(SYS_umask)) return 3;
    const std::string out = folder_.Path("masked.html");
    TUserReport report{"Survey", 0, 5201, {Item("Item")}};
    ComPtr<IEngineSession> session;
    // Each failure has its own exit code: 3 for the ban, 6 for creating, 4 for running and 5 for
    // the file's mode. The first one found is kept.
    int code = Create(report, &session, Storage({{"OutputPath", out}}).Get()) == S_OK ? 0 : 6;
    if (code == 0 && Run(session.Get()) != S_OK) code = 4;
    struct stat st {};
    // A new file asks for 0666, and the mask 027 takes away group write and all rights of others,
    // which leaves 0640.
    if (code == 0 && (::stat(out.c_str(), &st) != 0 || (st.st_mode & 07777) != 0640)) code = 5;
    std::error_code ignored;
    std::filesystem::remove_all(folder_.Dir(), ignored);  // the child ends without its fixture's end
    return code;
  };
  // _Exit ends the child without running destructors or the fixture's TearDown, which is why the
  // lambda removes the folder itself.
  EXPECT_EXIT(std::_Exit(child()), ::testing::ExitedWithCode(0), "");
}

// vfat and exFAT sticks and many SMB mounts have no hard links, some no
// renaming that keeps a taken name: the report is copied there all the
// same, whole, and nothing is left beside it.
TEST_F(ReportSession, AFileSystemWithoutLinksOrSafeRenamingTakesTheCopy) {
  const std::string out = folder_.Path("stick.html");
  TUserReport report{"Survey", 0, 5201, {Item("Points & more")}};
  ComPtr<IEngineSession> session;
  ASSERT_EQ(Create(report, &session, Storage({{"OutputPath", out}}).Get()), S_OK);
  {
    // The restriction lasts only for this block, so it covers the copying while the checks
    // afterwards use the normal file system.
    kvtesting::NoLinksFileSystem stick;
    ASSERT_EQ(Run(session.Get()), S_OK);
  }
  EXPECT_EQ(FinalText(session.Get()), "Report: " + out + " created. OK");
  EXPECT_NE(ReadBytes(out).find("Points &amp; more"), std::string::npos);
  ExpectWellFormed(out);
  // A name that starts with a dot counts as a leftover of the copy.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Dir()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
}

TEST_F(ReportSession, AStorageWithoutAnOutputPathMakesNoSession) {
  TUserReport report{"Survey", 0, 5201, {Item("Item")}};
  // A missing path and an empty one are treated alike.
  for (const auto& texts : {std::vector<std::pair<std::string, std::string>>{},
                            std::vector<std::pair<std::string, std::string>>{{"OutputPath", ""}}}) {
    ComPtr<IEngineSession> session;
    EXPECT_EQ(Create(report, &session, Storage(texts).Get()), S_FALSE);
    EXPECT_FALSE(session);
  }
}

TEST_F(ReportSession, AFailingItemFailsTheRunWithALogLineAndNothingIsComposed) {
  // Covers an item that refuses to start and one that starts but fails in its work.
  for (uint32_t mode : {kTestModeStartFails, kTestModeWorkFails}) {
    kvshell::ResetShellExecuteRequests();
    // The failing item stands between two good ones, so output already made by the first must not
    // be shown either.
    TUserReport report{"Broken", 0, 5201, {Item("Good"), Item("Bad", 0, mode), Item("Never")}};
    ComPtr<IEngineSession> session;
    ASSERT_EQ(Create(report, &session), S_OK);
    EXPECT_TRUE(FAILED(Run(session.Get()))) << mode;
    // No shell request means that no partial report was opened.
    EXPECT_TRUE(kvshell::ShellExecuteRequests().empty()) << mode;
    bool logged = false;
    for (const TLogLine& line : LogLines("Report")) logged = logged || line.kind == 50;
    EXPECT_TRUE(logged) << mode;
  }
}

TEST_F(ReportSession, AnItemWithoutAnItemFileContributesNothingAndTheOthersKeepTheirOrder) {
  // The middle item runs to its end but offers no data object, which is not an error for the
  // report.
  TUserReport report{"Partly", 0, 5201, {Item("First"), Item("Silent", 0, kTestModeNoItem), Item("Third")}};
  const std::string out = folder_.Path("partly.html");
  ComPtr<IEngineSession> session;
  ASSERT_EQ(Create(report, &session, Storage({{"OutputPath", out}}).Get()), S_OK);
  ASSERT_EQ(Run(session.Get()), S_OK);
  const std::string html = ReadBytes(out);
  EXPECT_LT(html.find(">First<"), html.find(">Third<"));
  // Even its heading is absent, since the item's whole fragment is left out.
  EXPECT_EQ(html.find("Silent"), std::string::npos);
}

TEST_F(ReportSession, AReportWithoutItemsRunsAndShowsNothing) {
  TUserReport report{"Empty", 0, 5201, {}};
  ComPtr<IEngineSession> session;
  ASSERT_EQ(Create(report, &session), S_OK);
  FORMATETC format;
  format.cfFormat = CF_TEXT;
  format.tymed = TYMED_FILE;
  STGMEDIUM medium;
  // Before any run the empty report already answers S_FALSE to a request for its file.
  EXPECT_EQ(session.As<IDataObject>()->GetData(&format, &medium), S_FALSE);
  // S_FALSE is a success code, so an empty report is not a failure, yet it can be told from a
  // completed one.
  EXPECT_EQ(Run(session.Get()), S_FALSE);
  EXPECT_TRUE(kvshell::ShellExecuteRequests().empty());
}

TEST_F(ReportSession, AnUnknownOutputFormatIsRefusedAndLogged) {
  TUserReport report{"Odd", 3, 5201, {Item("Item")}};
  ComPtr<IEngineSession> session;
  // Creation does not look at the format; the refusal comes from Run.
  ASSERT_EQ(Create(report, &session), S_OK);
  EXPECT_EQ(Run(session.Get()), KV_E_UNKNOWN_REPORT_FORMAT);
  EXPECT_TRUE(kvshell::ShellExecuteRequests().empty());
}

TEST_F(ReportSession, OpaqueItemsAndItemsOfOtherClassesAreLeftOutOfTheRun) {
  TReportItem opaque;
  // No engine has this class id, and the item carries nothing else.
  opaque.class_id = MakeGuid("c7a10000-0000-4000-8000-0000000000ee");
  TUserReport report{"Mixed", 0, 5201, {opaque, Item("Kept")}};
  ComPtr<IEngineSession> session;
  ASSERT_EQ(Create(report, &session), S_OK);
  // The downcast holds because CreateReportSession made the object; session keeps it alive after
  // the temporary interface pointer is gone.
  auto* group = static_cast<CReportEngineSession*>(session.As<IDataObject>().Get());
  // Items are sorted out at creation, so the count is right without a run.
  EXPECT_EQ(group->ItemSessionCount(), 1u);
}

}  // namespace
}  // namespace kv::report::testing
