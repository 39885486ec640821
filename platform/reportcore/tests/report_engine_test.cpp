// Engines make their sessions with the run's set-up and the item's
// options; table sessions make their files and hand the item file over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/com/memory.h"
#include "platform/framework/com_object.h"
#include "platform/framework/tests/test_classes.h"
#include "platform/framework/tests/test_thread.h"
#include "platform/host/host_environment.h"
#include "platform/host/trash.h"
#include "platform/objcore/app_folders.h"
#include "platform/reportcore/report_engine.h"
#include "platform/reportcore/report_xml.h"
#include "platform/reportcore/table_session.h"
#include "platform/reportcore/tests/report_test_support.h"
#include "platform/shell/temp_files.h"

namespace {

using namespace kv::report::testing;

// Runs the report engine and table session bases through small test classes.
// CreateReportEngineSession asks the engine for a bare session through CreateSessionObject, then
// gives it the run's flags, project and environment, and the engine's own options where it has
// them. A table session is started, polled until it has finished, asked for its result and ended;
// its item file is then fetched as a data object. The table fixture points the process-wide
// application and temporary folders at its own and resets them afterwards.
class PlainItemSession : public TComObjectRoot, public IEngineSessionImpl<TestThreadBase>, public TReportSessionSetupImpl {
 public:
  // The body of the most derived destructor runs before any member or base is destroyed, so the
  // worker is joined while the object is still whole.
  ~PlainItemSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEngineSession, IReportSessionSetup>(this, iid, ppv);
  }
};

class PlainEngine : public TComObjectRoot, public CReportEngine {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IReportEngine>(this, iid, ppv); }
  // Counts the calls of CreateSessionObject, so a test can tell that one request makes one
  // session.
  int made = 0;

 protected:
  IEngineSession* CreateSessionObject() override {
    ++made;
    // Returned without an AddRef here; the test below expects the caller to end up with exactly
    // one reference.
    return new TComObject<PlainItemSession>();
  }
};

TEST(ReportEngine, GivesTheNewSessionTheRunsFlagsAndFilterAndOneReference) {
  TComObject<PlainEngine> engine;
  engine.AddRef();
  IEngineSession* session = nullptr;
  ASSERT_EQ(engine.CreateReportEngineSession(nullptr, nullptr, ReportFlagsOfFormat(kReportFormatWord), nullptr, &session),
            S_OK);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(engine.made, 1);
  // The cast is valid because PlainEngine makes no other kind of session. It opens the set-up
  // getters, which IEngineSession is not used for here.
  auto* item = static_cast<TComObject<PlainItemSession>*>(session);
  EXPECT_EQ(item->ReportOutputFormat(), kReportFormatWord);
  EXPECT_EQ(item->ReportFlags(), 0x100u);
  // With neither a selection nor an environment there is no job to find, and the session is still
  // made.
  EXPECT_EQ(item->ReportProject(), nullptr);
  // A result of 0 shows that the caller held the only reference; a count left over in the engine
  // would keep the session alive.
  EXPECT_EQ(session->Release(), 0u);
}

// An engine that is its item's options object, as the modules' engines
// are (the test item's "Name" and "Count" stand for the options).
class OptionsSession : public TestItem, public IEngineSessionImpl<TestThreadBase>, public TReportSessionSetupImpl {
 public:
  ~OptionsSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEngineSession, IPropertyObject, IReportSessionSetup>(this, iid, ppv);
  }
};

class OptionsEngine : public TestItem, public CReportEngine {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject, IReportEngine>(this, iid, ppv);
  }

 protected:
  IEngineSession* CreateSessionObject() override {
    auto* session = new TComObject<OptionsSession>();
    // A plain new does not run FinalConstruct, so the maker calls it before the options are copied
    // in; the test does the same for its engine.
    session->FinalConstruct();
    return session;
  }
};

TEST(ReportEngine, CopiesTheItemsOptionsIntoTheSession) {
  ComPtr<TComObject<OptionsEngine>> engine(new TComObject<OptionsEngine>());
  ASSERT_EQ(engine->FinalConstruct(), S_OK);
  engine->SetName("Survey points");
  engine->SetCount(7);
  IEngineSession* made = nullptr;
  ASSERT_EQ(engine->CreateReportEngineSession(nullptr, nullptr, 0, nullptr, &made), S_OK);
  // Adopt takes over the reference that came with the raw pointer. Taking another one would leave
  // the session with a count that nobody releases.
  ComPtr<IEngineSession> session = ComPtr<IEngineSession>::Adopt(made);
  ComPtr<IPropertyObject> options = session.As<IPropertyObject>();
  ASSERT_TRUE(options);
  EXPECT_EQ(NameOf(options.Get()), "Survey points");
  EXPECT_EQ(CountOf(options.Get()), 7u);
  // Changed after the session was made: the engine now holds 8, and the session must still answer
  // 7.
  engine->SetCount(8);
  EXPECT_EQ(CountOf(options.Get()), 7u) << "a copy, not the engine's own";
}

// A job with two points, served by a project environment, and a point of
// another job.
class ReportEngineInAJob : public ::testing::Test {
 protected:
  // Builds two separate trees, P1 and P2 under one job and Q1 under another. The project
  // environment is made from the root environment and the first job, so the root alone serves as
  // an environment without a job.
  void SetUp() override {
    job_ = NewItem("job");
    other_job_ = NewItem("other job");
    point_ = NewItem("P1", job_.get());
    second_ = NewItem("P2", job_.get());
    stranger_ = NewItem("Q1", other_job_.get());
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root_), S_OK);
    ASSERT_EQ(KVCoCreateProjectEnvironment(root_.Get(), job_.get(), &environment_), S_OK);
  }
  TComPropertyObjectSet Selection(std::initializer_list<IPropertyObject*> objects) {
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    for (IPropertyObject* object : objects) set.insert(object, false);
    return set;
  }
  TComPropertyObject job_, other_job_, point_, second_, stranger_;
  ComPtr<IUnknown> root_, environment_;
};

TEST_F(ReportEngineInAJob, AppliesToNothingTheJobOrItsObjects) {
  TComObject<PlainEngine> engine;
  struct Case {
    const char* name;
    TComPropertyObjectSet selection;
    HRESULT expected;
  };
  // One object from elsewhere is enough to refuse the whole selection: P1 with Q1 gives S_FALSE
  // although P1 belongs to the job. A missing or empty selection is accepted, as it then stands
  // for the job.
  const Case cases[] = {
      {"no selection", TComPropertyObjectSet(), S_OK},
      {"an empty one", Selection({}), S_OK},
      {"the job itself", Selection({job_.get()}), S_OK},
      {"points of the job", Selection({point_.get(), second_.get()}), S_OK},
      {"a point of another job", Selection({point_.get(), stranger_.get()}), S_FALSE},
      {"another job", Selection({other_job_.get()}), S_FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(engine.is_applicable(c.selection.get(), environment_.Get(), 0, 1), c.expected) << c.name;
  // The missing selection is accepted above, so the refusal here comes from the environment alone.
  EXPECT_EQ(engine.is_applicable(nullptr, root_.Get(), 0, 1), S_FALSE) << "an environment without a job";
  EXPECT_EQ(engine.is_applicable(nullptr, nullptr, 0, 1), S_FALSE);
}

TEST_F(ReportEngineInAJob, TheSessionWorksOnTheSelectionsJobElseTheEnvironments) {
  TComObject<PlainEngine> engine;
  IEngineSession* session = nullptr;
  // The selection holds a point and not the job, so the session has to get from P2 to the job that
  // owns it.
  const TComPropertyObjectSet points = Selection({second_.get()});
  ASSERT_EQ(engine.CreateReportEngineSession(points.get(), environment_.Get(), 0, nullptr, &session), S_OK);
  EXPECT_EQ(static_cast<TComObject<PlainItemSession>*>(session)->ReportProject(), job_.get());
  EXPECT_EQ(static_cast<TComObject<PlainItemSession>*>(session)->ReportEnvironment(), environment_.Get());
  // Released before the same raw pointer takes the second session, or the first one could no
  // longer be reached.
  session->Release();
  ASSERT_EQ(engine.CreateReportEngineSession(nullptr, environment_.Get(), 0, nullptr, &session), S_OK);
  EXPECT_EQ(static_cast<TComObject<PlainItemSession>*>(session)->ReportProject(), job_.get());
  session->Release();
}

// A table module's session: the test items of its job, one column, the
// test sheet.
class TableSession : public TComObjectRoot, public CTableReportEngineSessionImp<TestThreadBase> {
 public:
  ~TableSession() override { StopAndJoin(); }
  // Answers IUnknown through the IEngineSession base each time, because COM requires one identity
  // pointer per object and the class has several interface bases. ReportSessionInterface finds the
  // others; a null from it becomes E_NOINTERFACE, and a pointer handed out carries a reference.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = iid == IID_IUnknown ? static_cast<IEngineSession*>(this) : ReportSessionInterface(iid);
    if (*ppv == nullptr) return E_NOINTERFACE;
    static_cast<IEngineSession*>(this)->AddRef();
    return S_OK;
  }
  // Set it before StartSession, as MakeReportTable reads it during the run.
  bool throws = false;

 protected:
  // Works in two steps with one writer: RPTXML writes working file 0 from the columns and the
  // class, then Unload writes the job's points to working file 1, which the style sheet is applied
  // to. A failure in the first step ends the run before the second file is written.
  HRESULT MakeReportTable() override {
    if (throws) throw std::runtime_error("a module's fault");
    const std::vector<uint16_t> columns{1};
    CReportXML writer(ReportEnvironment());
    writer.SetFilter(ReportFilter());
    HRESULT hr = writer.RPTXML("Points", columns, CLSID_TestItem, WorkingFile(0));
    if (FAILED(hr)) return hr;
    // Collects the job's own objects of the test class, so the table needs no selection.
    const TComPropertyObjectSet points(ReportProject(), kPropOwner, &CLSID_TestItem);
    return writer.Unload(columns, "Point", points.get(), WorkingFile(1));
  }
  // A bare file name; SetUp puts the sheet into the reports folder of the application folder for
  // it.
  YString GetStyleSheetName() override { return "table_report.xsl"; }
};

class TableReportSession : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(app_.Dir() / "reports");
    std::filesystem::copy_file(TestData("table_report.xsl"), app_.Path("reports/table_report.xsl"));
    SetAppDir(app_.Dir().string() + "/");
    kvshell::SetTempFolder(temp_.Dir().string());
    job_ = NewItem("job");
    // The first name carries an entity, so the finished table must show U+2212 there and not the
    // entity's letters.
    for (const char* name : {"A&minus;1", "B2"}) points_.push_back(NewItem(name, job_.get()));
  }
  // Both settings outlive the fixture, so without the reset later tests would use the folders of
  // this one.
  void TearDown() override {
    SetAppDir("");
    kvshell::SetTempFolder("");
  }
  // Does the engine's part by hand: the session gets its job and the HTML flags directly, with no
  // environment.
  ComPtr<TComObject<TableSession>> Session() {
    ComPtr<TComObject<TableSession>> session(new TComObject<TableSession>());
    session->SetReportRun(nullptr, job_.get(), nullptr, ReportFlagsOfFormat(kReportFormatHtml));
    return session;
  }
  // Polls every millisecond for at most 20 seconds, so a session that hangs fails the test instead
  // of blocking it. The outcome is the HRESULT of GetProgressState; the percentage is not used.
  static HRESULT RunToTheEnd(IEngineSession* session) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (session->IsFinished() != S_OK && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint8_t percent = 0;
    return session->GetProgressState(&percent);
  }

  // Declared first and therefore destroyed last, after the points and the job.
  TempFolder app_, temp_;
  TComPropertyObject job_;
  std::vector<TComPropertyObject> points_;
};

TEST_F(TableReportSession, WritesTheItemFileWithTheModulesSheetAndHandsItOver) {
  REQUIRE_TOOL("xsltproc", "xsltproc");
  auto session = Session();
  ASSERT_EQ(session->StartSession(nullptr, nullptr), S_OK);
  ASSERT_EQ(RunToTheEnd(session.Get()), S_OK);
  ASSERT_EQ(session->EndSession(1), S_OK);

  const std::vector<std::string> trashed = kv::TrashedFiles();
  for (const std::string& file : {session->WorkingFile(0), session->WorkingFile(1), session->ItemFile()}) {
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // path begins with the temporary folder.
    EXPECT_EQ(file.rfind(temp_.Dir().string(), 0), 0u) << file;
    EXPECT_NE(std::find(trashed.begin(), trashed.end(), file), trashed.end()) << file << " is left to the trash";
  }
  FORMATETC format;
  format.cfFormat = CF_TEXT;
  format.tymed = TYMED_FILE;
  STGMEDIUM medium;
  ASSERT_EQ(session->GetData(&format, &medium), S_OK);
  ASSERT_EQ(medium.tymed, TYMED_FILE);
  EXPECT_EQ(medium.pUnkForRelease, nullptr);
  EXPECT_EQ(Utf16ToUtf8(medium.lpszFileName), session->ItemFile());
  // Frees what the medium holds; the item file itself must stay on disk, since it is read further
  // down.
  ReleaseStgMedium(&medium);
  YString taken;
  EXPECT_EQ(kv::report::TakeItemFile(static_cast<IDataObject*>(session.Get()), &taken), S_OK) << "the group's side";
  EXPECT_EQ(taken, session->ItemFile());

  // An independent run of the same sheet on the same input: the session's item file must match
  // xsltproc's output byte for byte.
  const ToolRun run = RunTool({"xsltproc", "-o", temp_.Path("expected.htm"), TestData("table_report.xsl"), session->WorkingFile(1)});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string item = ReadBytes(session->ItemFile());
  EXPECT_EQ(item, ReadBytes(temp_.Path("expected.htm")));
  // The item is UTF-16LE, so the expected cell is converted before the bytes are searched.
  EXPECT_NE(item.find(Utf16Le("<td>A\u22121</td>")), std::string::npos);
  EXPECT_NE(item.find(Utf16Le("<td>B2</td>")), std::string::npos);
}

TEST_F(TableReportSession, AModulesFaultFailsTheSessionNotTheProcess) {
  auto session = Session();
  session->throws = true;
  ASSERT_EQ(session->StartSession(nullptr, nullptr), S_OK);
  // The start itself succeeds; the exception thrown while the table is made shows only in the
  // final state, as E_UNEXPECTED.
  EXPECT_EQ(RunToTheEnd(session.Get()), E_UNEXPECTED);
  session->EndSession(0);
}

TEST_F(TableReportSession, NoTemporaryFileFailsTheStartWithAnHresult) {
  // The folder is never created, so the working files have nowhere to go. Only failure is
  // required, not a particular code.
  kvshell::SetTempFolder(temp_.Path("missing-folder"));
  auto session = Session();
  const HRESULT hr = session->StartSession(nullptr, nullptr);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

TEST_F(TableReportSession, AnswersOnlyTheItemFileFormat) {
  auto session = Session();
  FORMATETC text;
  text.cfFormat = CF_TEXT;
  text.tymed = TYMED_FILE;
  // The session has not been started: the answer depends on the requested format alone.
  EXPECT_EQ(session->QueryGetData(&text), S_OK);
  FORMATETC stream = text;
  stream.tymed = TYMED_ISTREAM;
  FORMATETC other = text;
  other.cfFormat = 2;
  // Each of the first two differs from the accepted format in one field. The null needs its cast
  // so that the list has a single element type.
  for (FORMATETC* format : {&stream, &other, static_cast<FORMATETC*>(nullptr)}) {
    EXPECT_EQ(session->QueryGetData(format), S_FALSE);
    STGMEDIUM medium;
    EXPECT_EQ(session->GetData(format, &medium), S_FALSE);
    // A refused request must leave the medium marked empty, so the caller finds nothing to
    // release.
    EXPECT_EQ(medium.tymed, TYMED_NULL);
  }
}

}  // namespace
