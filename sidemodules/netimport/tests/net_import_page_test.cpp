// The web import view against a scripted page host: what it navigates to
// and posts, what the page is told at each completed document (times,
// points with an empty element for a point without a position), and what
// the page's callbacks do (batches, group sessions, refused addresses,
// saved options).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "framework/module/module_instance.h"
#include "platform/com/registrar.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/host/host_environment.h"
#include "platform/objcore/resources.h"
#include "platform/shell/temp_files.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"
#include "platform/webview/page_host.h"
#include "sidemodules/netimport/client_descriptor.h"
#include "sidemodules/netimport/net_import_group_session.h"
#include "sidemodules/netimport/tests/net_import_fixture.h"

namespace netimport::testing {
namespace {

namespace fs = std::filesystem;

// Three points (the second without a position) and their occupations.
std::string Job() {
  // The occupations overlap on purpose. The one at handle 7 starts first (999000 s) and the one at
  // handle 8 ends last (1010000 s), so the right span comes out only when several are merged.
  // Handle 8 belongs to the point without a position, whose times count all the same.
  return R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/site.kvp</p></obj>
  <obj class="Point" h="3"><p id="1">P1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">P2</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="5"><p id="1">P3</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="6"><ref id="2" h="3"/><p id="6">)" +
         TimeHex(1000000) + R"(</p><p id="7">)" + TimeHex(1003600) + R"(</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="7"><ref id="2" h="5"/><p id="6">)" +
         TimeHex(999000) + R"(</p><p id="7">)" + TimeHex(1001000) + R"(</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="8"><ref id="2" h="4"/><p id="6">)" +
         TimeHex(1000500) + R"(</p><p id="7">)" + TimeHex(1010000) + R"(</p><ref id="50" h="1"/></obj>
</objects>
)";
}

// A filter that turns down each object it is asked about, used to empty the list of occupations.
class RejectEverything final : public IObjectFilter {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = (iid == IID_IUnknown || iid == IID_OF(IObjectFilter)) ? this : nullptr;
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  // The counts are fixed numbers because the object lives on the test's stack. Releasing it
  // deletes nothing, so it must be taken out of the service before the test returns.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Test(IPropertyObject*) override { return kFilterRejects; }
};

class NetImportPage : public NetImportTest {
 protected:
  // Load comes first, since placing needs the objects and the address needs the project
  // environment. Handle 4 is left without a position. The temporary folder lies in this test's own
  // user folder, so TempEmpty sees only files made here.
  NetImportPage() {
    Load(Job());
    Place(3, 35.5, 139.25, 10);
    Place(5, -33.75, 151.5, 20);
    SetServiceAddress("127.0.0.1:8089");
    fs::create_directories(user_dir_ / "tmp");
    kvshell::SetTempFolder((user_dir_ / "tmp").string());
  }
  // Runs before the base destructor, which deletes the folder.
  ~NetImportPage() override { kvshell::SetTempFolder(""); }

  // Opens the view on the points and lets the page declare its functions
  // and complete the service's document.
  CNetImportView* Open(std::initializer_list<uint32_t> handles, int32_t sub_id = 1) {
    // Keeps the view in view_, because the pointer returned below holds no reference. A failed run
    // is recorded but does not stop the test, so the result can be null.
    EXPECT_EQ(Execute(handles, sub_id, &view_), S_OK);
    return ViewOf(view_.Get());
  }
  // The arguments as script text, for comparing; the call must not be null.
  std::vector<std::string> Args(const kvweb::TScriptedPageHost::TCall* call) {
    std::vector<std::string> out;
    for (const VARIANT& arg : call->args) out.push_back(kvweb::ScriptValueText(arg));
    return out;
  }
  bool TempEmpty() const { return fs::is_empty(user_dir_ / "tmp"); }

  ComPtr<IUnknown> view_;
};

// The order is the point here: the wait page is the first navigation and has no body, the service
// page is the second and carries the descriptor.
TEST_F(NetImportPage, TheViewShowsTheWaitPageThenPostsTheDescriptorToTheService) {
  CNetImportView* view = Open({3, 4, 5});
  ASSERT_NE(view, nullptr);
  ASSERT_NE(page_, nullptr);
  const auto& navigations = page_->Navigations();
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[0].url, kvweb::ResourcePageUrl(GetModuleFileName(GetModuleInstance()), 1));
  EXPECT_FALSE(navigations[0].post_body.has_value());
  EXPECT_EQ(navigations[1].url, "http://127.0.0.1:8089/KVService/KVImport.aspx");
  std::string descriptor;
  // Built a second time from the same options file, so the posted text is compared with the
  // builder's result and not with a copy written out here.
  ASSERT_EQ(BuildDescriptor(OptionsFilePath(), &descriptor), S_OK);
  EXPECT_EQ(navigations[1].post_body, descriptor);
  EXPECT_EQ(view->Descriptor(), descriptor);
  HWND window = nullptr;
  EXPECT_EQ(static_cast<IPropertyObjectView*>(view)->get_Window(&window), S_OK);
  EXPECT_NE(window, nullptr);
  char title[64] = {};
  GetWindowText(window, title, sizeof title);
  EXPECT_STREQ(title, "Web Import");
}

// The page is told again at each completed document, since a new document has lost what the
// previous one was given.
TEST_F(NetImportPage, EveryCompletedDocumentTellsTheSpanAndThePointsWithAnEmptyElementForAPointWithoutPosition) {
  Open({3, 4, 5});
  ASSERT_NE(page_, nullptr);
  page_->CompleteDocument();  // the wait page: it has no functions
  EXPECT_TRUE(page_->Calls().empty());
  page_->DeclareFunction("SetTimes");
  page_->DeclareFunction("SetPoints");
  page_->CompleteDocument();
  page_->CompleteDocument();
  // Three documents were completed, but the first had declared no functions, which leaves two
  // calls of each.
  ASSERT_EQ(page_->CallsOf("SetTimes").size(), 2u);
  ASSERT_EQ(page_->CallsOf("SetPoints").size(), 2u);
  EXPECT_EQ(page_->Calls()[0].name, "SetTimes") << "times before points";
  // Earliest start 999000 s, latest end 1010000 s after the GPS epoch.
  EXPECT_EQ(Args(page_->CallsOf("SetTimes")[0]),
            (std::vector<std::string>{"new Date(1980, 0, 17, 13, 30, 0, 0)", "new Date(1980, 0, 17, 16, 33, 20, 0)"}));
  // Three parallel arrays, as long as the selection and filled only by points that have a
  // position. P2 is the second of three, yet the empty slot is the last one, so equal indexes
  // still belong to the same point.
  EXPECT_EQ(Args(page_->CallsOf("SetPoints")[1]),
            (std::vector<std::string>{"[35.5, -33.75, undefined]", "[139.25, 151.5, undefined]",
                                      R"(["P1", "P3", undefined])"}));
  EXPECT_EQ(ErrorBoxes(), 0);
}

TEST_F(NetImportPage, OccupationsTheFilterRejectsGivePointsButNoTimes) {
  RejectEverything rejecting;
  // Set on the root environment and before the view opens, because the view gathers its points and
  // times while it is being initialized.
  ASSERT_EQ(KVCoSetObjectFilterService(root_.Get(), &rejecting), S_OK);
  Open({5});
  page_->DeclareFunction("SetTimes");
  page_->DeclareFunction("SetPoints");
  page_->CompleteDocument();
  EXPECT_TRUE(page_->CallsOf("SetTimes").empty());
  ASSERT_EQ(page_->CallsOf("SetPoints").size(), 1u);
  // Point 5 has a position and is the only one chosen, so no empty slot follows it.
  EXPECT_EQ(Args(page_->CallsOf("SetPoints")[0])[2], R"(["P3"])");
  // Taken out before the filter on the stack goes out of scope.
  KVCoSetObjectFilterService(root_.Get(), nullptr);
}

// A page that declares SetPolygon gets an error instead of data, even when it could also take
// points.
TEST_F(NetImportPage, APolygonPageGetsNothingAndTheErrorBoxSaysNotImplemented) {
  Open({3});
  page_->DeclareFunction("SetPolygon");
  page_->DeclareFunction("SetPoints");
  page_->CompleteDocument();
  EXPECT_TRUE(page_->CallsOf("SetPoints").empty());
  EXPECT_EQ(ErrorBoxes(), 1);
  // A script that cannot be asked, and a function that throws: the error
  // box, and the page stays.
  kvui::ResetPromptScript();
  // First the question whether a function exists fails, then a declared function throws. Each
  // completed document must end in one error box.
  page_->FailScriptQuestions(E_FAIL);
  page_->CompleteDocument();
  page_->FailScriptQuestions(S_OK);
  kvweb::TScriptedPageHost& page = *page_;
  page.DeclareFunction("SetTimes", DISP_E_EXCEPTION);
  page.CompleteDocument();
  // The transcript was reset above, so the two boxes come from the two documents completed since
  // then.
  EXPECT_EQ(ErrorBoxes(), 2);
}

// A folder run uses the occupations themselves. They carry names of their own here, and neither
// they nor the points have a position until a test places one.
class NetImportFolder : public NetImportTest {
 protected:
  std::vector<std::string> Args(const kvweb::TScriptedPageHost::TCall* call) {
    std::vector<std::string> out;
    for (const VARIANT& arg : call->args) out.push_back(kvweb::ScriptValueText(arg));
    return out;
  }
  NetImportFolder() {
    Load(R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/empty.kvp</p></obj>
  <obj class="Point" h="3"><p id="1">Q1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">Q2</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="6"><p id="1">O1</p><ref id="2" h="3"/><p id="6">)" +
         TimeHex(1000000) + R"(</p><p id="7">)" + TimeHex(1003600) + R"(</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="7"><p id="1">O2</p><ref id="2" h="4"/><p id="6">)" +
         TimeHex(1000600) + R"(</p><p id="7">)" + TimeHex(1004600) + R"(</p><ref id="50" h="1"/></obj>
</objects>
)");
    SetServiceAddress("127.0.0.1:8089");
  }
};

// Without a single position even the times are held back, although both occupations have them. The
// view opens and posts its descriptor all the same.
TEST_F(NetImportFolder, AFolderWhoseOccupationsHaveNoPositionsTellsThePageNothing) {
  ComPtr<IUnknown> view;
  ASSERT_EQ(Execute({1}, 0, &view), S_OK);
  ASSERT_NE(ViewOf(view.Get()), nullptr);
  page_->DeclareFunction("SetTimes");
  page_->DeclareFunction("SetPoints");
  page_->CompleteDocument();
  EXPECT_TRUE(page_->Calls().empty());
  EXPECT_EQ(page_->Navigations().size(), 2u) << "the service page is still asked";
}

// Only O1 is given a position, which shows how times and positions are chosen separately.
TEST_F(NetImportFolder, AFolderTellsThePageTheSpanAndThePositionsOfItsFilteredOccupations) {
  Place(6, 35.5, 139.25, 10);  // the occupation's own position
  ComPtr<IUnknown> view;
  ASSERT_EQ(Execute({1}, 0, &view), S_OK);
  page_->DeclareFunction("SetTimes");
  page_->DeclareFunction("SetPoints");
  page_->CompleteDocument();
  ASSERT_EQ(page_->CallsOf("SetTimes").size(), 1u);
  // The span covers both occupations: it starts with O1 at 1000000 s and ends with O2 at 1004600
  // s. Eleven days are 950400 s and lead from 6 to 17 January; the remaining 49600 s are 13:46:40
  // and 54200 s are 15:03:20. Script months count from 0.
  EXPECT_EQ(Args(page_->CallsOf("SetTimes")[0]),
            (std::vector<std::string>{"new Date(1980, 0, 17, 13, 46, 40, 0)", "new Date(1980, 0, 17, 15, 3, 20, 0)"}));
  ASSERT_EQ(page_->CallsOf("SetPoints").size(), 1u);
  // Unlike chosen points, an occupation without a position leaves no empty slot, so the arrays
  // have one element.
  EXPECT_EQ(Args(page_->CallsOf("SetPoints")[0]),
            (std::vector<std::string>{"[35.5]", "[139.25]", R"(["O1"])"}))
      << "only the occupation with a position";
}

// The first download of a batch creates the group, and OnAllFilesDone hands it to the host.
// Without a group that callback has nothing to hand over.
TEST_F(NetImportPage, TwoBatchesGiveTwoGroupSessionsAndAllFilesDoneWithoutFilesDoesNothing) {
  Open({3});
  page_->CallExternal("OnAllFilesDone");
  EXPECT_FALSE(view_ && ViewOf(view_.Get())->Element()->HasPendingGroup());
  EXPECT_TRUE(RunSessions());
  // Counted before the batches, so that only their own sections are compared.
  const size_t sections_before = SectionNames().size();

  // Nobody listens on port 1: the downloads fail, each in its own import.
  page_->CallExternal("OnFileDownload", {"http://127.0.0.1:1/data/30400920.05o"});
  // The callback is found whatever the case of its name, and this file joins the group already
  // pending.
  page_->CallExternal("onfiledownload", {"ftp://127.0.0.1:1/data/07590920.05o"});
  EXPECT_TRUE(ViewOf(view_.Get())->Element()->HasPendingGroup());
  page_->CallExternal("OnAllFilesDone");
  EXPECT_FALSE(ViewOf(view_.Get())->Element()->HasPendingGroup());
  // The first group has been handed over, so this download begins a new one, whether or not the
  // first is still running.
  page_->CallExternal("OnFileDownload", {"https://127.0.0.1:1/data/30400921.05o"});
  page_->CallExternal("OnAllFilesDone");
  // Sections, closing lines and temporary folders can be judged only after both groups have ended.
  ASSERT_TRUE(RunSessions());
  EXPECT_EQ(SectionNames().size(), sections_before + 2) << "one section per batch";
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "53:"), 2) << "each batch ends with a line of kind 53";
  // A failed download is a matter for the log, not for an error box.
  EXPECT_EQ(ErrorBoxes(), 0);
  EXPECT_TRUE(TempEmpty());
}

// Local paths with and without a scheme, an empty address and a foreign scheme must each be
// refused before an import is created.
TEST_F(NetImportPage, OnlyWebAndFtpAddressesAreImported) {
  Open({3});
  for (const char* address : {"file:///etc/passwd", "/etc/passwd", "etc/passwd", "", "gopher://host/a.05o"}) {
    // Starts the transcript afresh, so each address has to cause exactly one box of its own.
    kvui::ResetPromptScript();
    page_->CallExternal("OnFileDownload", {address});
    EXPECT_EQ(ErrorBoxes(), 1) << address;
    EXPECT_FALSE(ViewOf(view_.Get())->Element()->HasPendingGroup()) << address;
  }
  // No refused address left a group behind, so nothing is handed over here.
  page_->CallExternal("OnAllFilesDone");
  EXPECT_TRUE(RunSessions());
  EXPECT_TRUE(TempEmpty());
}

TEST_F(NetImportPage, ABatchNeverHandedOverEndsWithoutCommitWhenTheViewCloses) {
  // The view closes itself, or the host closes the frame it shows it in
  // (while someone still holds the view).
  const struct {
    // Names the case in the trace of a failed check.
    const char* how;
    std::function<void(CNetImportView*)> close;
  } cases[] = {
      {"the view closes", [](CNetImportView* view) { view->Close(); }},
      {"the host closes its frame",
       [](CNetImportView*) { SendMessage(Frames().back(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Each case opens a view of its own on the same point, which works only because the previous
    // one was forgotten.
    Open({3});
    page_->CallExternal("OnFileDownload", {"http://127.0.0.1:1/data/30400920.05o"});
    ASSERT_TRUE(ViewOf(view_.Get())->Element()->HasPendingGroup());
    EXPECT_FALSE(TempEmpty()) << "the import's folder is made with it";
    c.close(ViewOf(view_.Get()));
    kvui::Pump();
    // The element may be gone after closing; what counts is that no group is left pending in
    // either case.
    EXPECT_FALSE(ViewOf(view_.Get())->Element() != nullptr && ViewOf(view_.Get())->Element()->HasPendingGroup());
    EXPECT_TRUE(TempEmpty());
    // The group was ended by the view itself, so the host has no session to wait for.
    EXPECT_EQ(THostEnvironment::From(env_.Get())->Runner().RunningCount(), 0u) << "nothing was handed to the host";
    EXPECT_TRUE(Frames().empty()) << "no empty frame stays";
    // Released only now, so the checks above were made on a view that someone still held.
    view_ = nullptr;
  }
}

// Saves options from one view and reads them back from what the next view posts.
TEST_F(NetImportPage, SavedOptionsBecomeTheStartOfTheNextDescriptor) {
  Open({3});
  page_->CallExternal("OnOptionsSave", {"<xml><client><network>loopback</network></client></xml>"});
  page_->CallExternal("OnOptionsSave", {"<xml><client>"});  // refused: the error box, the file stays
  EXPECT_EQ(ErrorBoxes(), 1);
  // Closed before the next view opens; from then on page_ is the new view's page, which is why its
  // navigations are counted from the start and come to two.
  ViewOf(view_.Get())->Close();
  view_ = nullptr;
  Open({4});
  ASSERT_EQ(page_->Navigations().size(), 2u);
  const std::string posted = page_->Navigations()[1].post_body.value_or("");
  // Looks for the text at position 0 only. The saved element must come before the module's own;
  // what follows the language is not compared.
  EXPECT_EQ(posted.rfind("<xml><client><network>loopback</network><language>1033</language>", 0), 0u) << posted;
}

TEST_F(NetImportPage, TheGroupWithoutAGivenLogWritesToASectionImportOfTheEnvironmentsLog) {
  auto* group = new CComObject<TNetImportGroupEngineSession>();
  // Holds the group, which is used below through the plain pointer.
  ComPtr<IEngineSession> holder(static_cast<IEngineSession*>(group));
  ASSERT_EQ(group->Init(TGroupEngineSessionImpl::kRunEveryChild), S_OK);
  ASSERT_EQ(group->StartSession(env_.Get(), nullptr), S_OK);
  // A group without children has nothing to run and is finished as soon as it has started.
  EXPECT_EQ(group->IsFinished(), S_OK);
  group->EndSession(1);
  // The group is let go before the log is read, so that whatever it writes while ending is
  // included.
  holder = nullptr;
  TLogSection section;
  KVCoGetLogSection(log_.Get(), &section);
  ASSERT_FALSE(section.sections.empty());
  // The newest section is the last one.
  const TLogSection& import = section.sections.back();
  EXPECT_EQ(import.name, "Import");
  EXPECT_EQ(import.flags, 4);
  // With no child to report, the closing line is all the section contains.
  ASSERT_EQ(import.lines.size(), 1u);
  EXPECT_EQ(import.lines[0].kind, 53);
  EXPECT_EQ(import.lines[0].text, "");
}

}  // namespace
}  // namespace netimport::testing
