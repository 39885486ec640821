// The "*.kvp" import and export filters, reached as the host reaches them:
// by class id, a session per file, run on its worker and ended with commit.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/com/loader.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/engine_session.h"
#include "platform/framework/log_stream.h"
#include "platform/host/common_object_filter.h"
#include "platform/storage/storage.h"
#include "project/object/project_export_filter.h"
#include "project/object/project_import_filter.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

// A section of a log by its path of names; null when there is none.
const TLogSection* FindSection(const TLogSection& from, std::initializer_list<const char*> path) {
  // The walk goes down one level per name. For {"Load File", "Load File Finished"} it first finds
  // "Load File" among the children of from, then looks for the second name among that section's
  // children only. An empty path gives back from itself. The result points into the caller's log,
  // so it is good only as long as that log lives and keeps its sections.
  const TLogSection* at = &from;
  for (const char* name : path) {
    const TLogSection* next = nullptr;
    // The scan does not stop at the first match, so of several sections with one name at the same
    // level the last one is followed.
    for (const TLogSection& s : at->sections)
      if (s.name == name) next = &s;
    if (next == nullptr) return nullptr;
    at = next;
  }
  return at;
}

// Import and Export each make a filter, ask it for a session and pass that to RunSession, so a
// test deals only with the returned Run. What New makes in between lands in the fixture's made_
// and is cleaned up there.
class ProjectFilters : public ProjectModuleTest {
 protected:
  struct Run {
    // The three results start as failures, so a session refused at its start leaves state and
    // ended at E_FAIL and a skipped step cannot pass for a good one.
    HRESULT started = E_FAIL;
    HRESULT state = E_FAIL;
    HRESULT ended = E_FAIL;
    TLogSection log;
  };

  template <class Filter>
  ComPtr<Filter> MakeFilter(REFCLSID clsid) {
    // The interface asked for is the template argument itself, so the same class can be fetched as
    // a filter or as a command. A failed creation is recorded without stopping the test and leaves
    // the pointer null.
    ComPtr<Filter> filter;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(Filter), filter.AsVoidOut()), S_OK);
    return filter;
  }

  // Starts the session, waits for its worker and ends it with commit.
  Run RunSession(IEngineSession* session) {
    Run run;
    ComPtr<ILogStream> log;
    EXPECT_EQ(KVCoCreateLog("Session", &log), S_OK);
    run.started = session->StartSession(env_.Get(), log.Get());
    // Only a session that started has a worker to wait for and something to end. For the others
    // just the log is collected.
    if (run.started == S_OK) {
      // A worker that never finishes fails the test after 30 seconds and does not hang the whole
      // run. The steady clock keeps changes of the system time out of the limit.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (session->IsFinished() != S_OK && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      uint8_t percent = 0;
      // The state has to be read before the session ends, because it decides how it ends: commit
      // is passed as true for exactly S_OK. Other success codes such as S_FALSE end the session
      // without commit.
      run.state = session->GetProgressState(&percent);
      run.ended = session->EndSession(run.state == S_OK);
    }
    // Read after EndSession, so that what ending writes, such as the "Commit" section, is in the
    // copy too.
    KVCoGetLogSection(log.Get(), &run.log);
    return run;
  }

  Run Import(IPropertyObject* target, const std::string& path, uint32_t flags = 0) {
    // The file to import is named by value 4 of the target, not by an argument of the session.
    // With a null target there is nowhere to put the path, and the session is made without it.
    if (target != nullptr) SetText(target, 4, path.c_str());
    ComPtr<IImportFilter> filter = MakeFilter<IImportFilter>(CLSID_KVProjectImportFilter);
    ComPtr<IEngineSession> session;
    // This set stays empty: the one target goes in as the first argument.
    TComPropertyObjectSet targets = TComPropertyObjectSet::NewObj(1, false);
    EXPECT_EQ(filter->CreateImportSession(target, targets.get(), env_.Get(), flags, nullptr, &session), S_OK);
    return RunSession(session.Get());
  }

  Run Export(IPropertyObject* source, IPropertyObject* target, const std::string& path, IObjectFilter* which) {
    // The path belongs to the target, the project that stands for the new file. The source keeps
    // its own value 4.
    SetText(target, 4, path.c_str());
    ComPtr<IExportFilter> filter = MakeFilter<IExportFilter>(CLSID_KVProjectExportFilter);
    TComPropertyObjectSet sources = TComPropertyObjectSet::NewObj(1, false);
    // The source travels as the single member of the set. Which of its objects are written is up
    // to the filter passed as which, where null means no selection.
    sources.insert(source, false);
    ComPtr<IEngineSession> session;
    EXPECT_EQ(filter->CreateExportSession(target, sources.get(), which, env_.Get(), 0, nullptr, &session), S_OK);
    return RunSession(session.Get());
  }

  // A job on disk with a comment, a layer and points P1..Pn.
  std::string SavedJob(const char* name, int points) {
    ComPtr<IPropertyObject> project = NewProject();
    EXPECT_EQ(SetText(project.Get(), kJobComment, "Quarry survey"), S_OK);
    // Tests that read this job back expect two layers, since "0" shows up beside "Roads" without
    // being made here.
    NewOwned(CLSID_HostLayer, project.Get(), "Roads");
    for (int i = 1; i <= points; ++i) NewOwned(CLSID_HostPoint, project.Get(), ("P" + std::to_string(i)).c_str());
    const std::string path = Path(name);
    const std::u16string wide = Wide(path);
    // The 0 is the fRemember argument of IPersistFile: the file is written as a copy and the
    // project does not take the path as its current file.
    EXPECT_EQ(As<IPersistFile>(project.Get())->Save(wide.c_str(), 0), S_OK);
    return path;
  }

  std::vector<YString> MemberNames(IPropertyObject* project, REFCLSID clsid) {
    ComPtr<IPropertyObjectSet> set;
    EXPECT_EQ(project->get_Members(kJobMembers, &clsid, &set), S_OK);
    std::vector<YString> names;
    for (uint32_t i = 0; set && i < set->count(); ++i) {
      ComPtr<IPropertyObject> o;
      set->get_at(i, &o);
      names.push_back(Text(o.Get(), 1));
      // Members that came out of a file were not made through New, so they are entered here for
      // TearDown to destroy.
      made_.push_back(o);
    }
    // Sorting makes the comparison independent of the order in which the set holds its members.
    // Expected lists must therefore be written in sorted order, "0" before "Roads".
    std::sort(names.begin(), names.end());
    return names;
  }

  // What another process gets when it opens the file for reading.
  static HRESULT OpenFromOtherProcess(const std::string& path) {
    // Sharing is judged between processes here, so the open has to happen in a child, which can
    // report back only through its exit code.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ComPtr<IStorage> storage;
      const std::u16string wide(path.begin(), path.end());
      // An exit status carries eight bits, too few for an HRESULT, so the result is folded into 0
      // for S_OK, 1 for a sharing violation and 2 for the rest. The child leaves by _exit, which
      // skips the exit handlers and static destructors inherited from the test program.
      const HRESULT hr = StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &storage);
      ::_exit(hr == S_OK ? 0 : hr == STG_E_SHAREVIOLATION ? 1 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code to translate, so that case gets a result of its
    // own.
    if (!WIFEXITED(status)) return E_UNEXPECTED;
    return WEXITSTATUS(status) == 0 ? S_OK : WEXITSTATUS(status) == 1 ? STG_E_SHAREVIOLATION : E_FAIL;
  }
};

TEST_F(ProjectFilters, ImportReadsAJobFileIntoTheNewProject) {
  const std::string path = SavedJob("quarry.kvp", 2);
  ComPtr<IPropertyObject> target = NewProject();
  const Run run = Import(target.Get(), path);
  // The later checks make sense only for a session that ran, so a refused start ends the test
  // here.
  ASSERT_EQ(run.started, S_OK);
  EXPECT_EQ(run.state, S_OK);
  EXPECT_EQ(run.ended, S_OK);

  EXPECT_EQ(Text(target.Get(), kJobComment), "Quarry survey");
  EXPECT_EQ(MemberNames(target.Get(), CLSID_HostPoint), (std::vector<YString>{"P1", "P2"}));
  // Layer "0" is not made by SavedJob, yet it belongs to the expected result.
  EXPECT_EQ(MemberNames(target.Get(), CLSID_HostLayer), (std::vector<YString>{"0", "Roads"}));
  // The imported job belongs to no file until the host gives it one.
  EXPECT_EQ(Text(target.Get(), 4), "");

  // The code is 2 after this good import. The test of the missing file expects 4.
  EXPECT_EQ(run.log.stream_code, 2);
  EXPECT_NE(FindSection(run.log, {"Start"}), nullptr);
  // Two names mean nesting: "Load File Finished" must be a child of "Load File", not a section
  // beside it.
  EXPECT_NE(FindSection(run.log, {"Load File", "Load File Finished"}), nullptr);
  EXPECT_NE(FindSection(run.log, {"Commit"}), nullptr);
}

TEST_F(ProjectFilters, ImportOfAMissingFileSaysThereIsNoFileToImport) {
  ComPtr<IPropertyObject> target = NewProject();
  const Run run = Import(target.Get(), Path("nowhere.kvp"));
  // A missing file does not prevent the start. The worker finds out, and the error arrives as the
  // state of the session.
  ASSERT_EQ(run.started, S_OK);
  EXPECT_EQ(run.state, KV_E_NO_FILE_TO_IMPORT);
  EXPECT_EQ(run.log.stream_code, 4);
  EXPECT_NE(FindSection(run.log, {"Load File", "Load File Finished"}), nullptr);
  // Import wrote the path into value 4 before the session ran. It has to be gone after a failure
  // just as after a success.
  EXPECT_EQ(Text(target.Get(), 4), "");
}

TEST_F(ProjectFilters, ImportAnswersWhatTheLoadAnswersMappingOnlyTheTwoFileCases) {
  // The code is written as a number, so the test pins the value a caller receives and not just the
  // name of a constant.
  EXPECT_EQ(ProjectImportResult(STG_E_FILENOTFOUND), MakeHResult(0x80040102u));
  // S_FALSE is a success code but not S_OK. A session that reported it as its state would be ended
  // by RunSession without commit.
  EXPECT_EQ(ProjectImportResult(STG_E_FILEALREADYEXISTS), S_FALSE);
  EXPECT_EQ(ProjectImportResult(STG_E_DOCFILECORRUPT), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(ProjectImportResult(S_OK), S_OK);
}

TEST_F(ProjectFilters, ImportNeedsAProjectToReadInto) {
  const std::string path = SavedJob("quarry.kvp", 1);
  // Creating and starting the session succeed even with no target. The refusal is its state, which
  // could not differ from E_FAIL had the start been refused.
  EXPECT_EQ(Import(nullptr, path).state, KV_E_NO_TARGET_OBJECT);
  ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
  const Run run = Import(point.Get(), path);
  EXPECT_EQ(run.state, KV_E_NO_TARGET_OBJECT);
  // The point never got a name, and the refused import must not have given it one.
  EXPECT_EQ(Text(point.Get(), 1), "");
}

TEST_F(ProjectFilters, TheExclusiveFlagKeepsOtherReadersOutOfTheImportedFile) {
  const std::string path = SavedJob("quarry.kvp", 1);
  ComPtr<IPropertyObject> shared = NewProject();
  ASSERT_EQ(Import(shared.Get(), path).state, S_OK);
  // The first project is still open at this point, so an ordinary import leaves room for other
  // readers while the job is in use.
  EXPECT_EQ(OpenFromOtherProcess(path), S_OK);
  // Closing lets go of the file. Otherwise the first project would still be holding it when the
  // second asks for it exclusively.
  As<IKorvelToolsProject>(shared.Get())->Close();

  ComPtr<IPropertyObject> exclusive = NewProject();
  ASSERT_EQ(Import(exclusive.Get(), path, kImportOpenExclusive).state, S_OK);
  // The session is long over, so the lock belongs to the project that was read into and lasts
  // until that project is closed.
  EXPECT_EQ(OpenFromOtherProcess(path), STG_E_SHAREVIOLATION);
  As<IKorvelToolsProject>(exclusive.Get())->Close();
  EXPECT_EQ(OpenFromOtherProcess(path), S_OK);
}

TEST_F(ProjectFilters, ExportWritesTheJobWithOnlyTheChosenObjects) {
  ComPtr<IPropertyObject> source = NewProject();
  ASSERT_EQ(SetText(source.Get(), kJobComment, "Bridge survey"), S_OK);
  ASSERT_EQ(SetText(source.Get(), kJobSurveyor, "J. Field"), S_OK);
  ComPtr<IPropertyObject> layer = NewOwned(CLSID_HostLayer, source.Get(), "Roads");
  ComPtr<IPropertyObject> p1 = NewOwned(CLSID_HostPoint, source.Get(), "P1");
  ComPtr<IPropertyObject> p2 = NewOwned(CLSID_HostPoint, source.Get(), "P2");
  // P3 belongs to the source but is left out of the chosen set. It is what tells a filtered export
  // from a plain copy.
  NewOwned(CLSID_HostPoint, source.Get(), "P3");
  TComPropertyObjectSet chosen = TComPropertyObjectSet::NewObj(1, false);
  // The layer has to be chosen as well, as the filter decides about layers just as it does about
  // points.
  for (IPropertyObject* o : {p1.Get(), p2.Get(), layer.Get()}) chosen.insert(o, false);
  ComPtr<IObjectFilter> which;
  ASSERT_EQ(KVCoCreateCommonObjectFilter(&which, chosen.get(), false, false, false, env_.Get()), S_OK);

  ComPtr<IPropertyObject> target = NewProject();
  const std::string path = Path("chosen.kvp");
  const Run run = Export(source.Get(), target.Get(), path, which.Get());
  ASSERT_EQ(run.started, S_OK);
  EXPECT_EQ(run.state, S_OK);
  EXPECT_EQ(run.ended, S_OK);
  // The open job is what it was.
  EXPECT_EQ(MemberNames(source.Get(), CLSID_HostPoint), (std::vector<YString>{"P1", "P2", "P3"}));

  ComPtr<IPropertyObject> loaded = NewProject();
  const std::u16string wide = Wide(path);
  // The file is read with a plain Load and not through the import filter, so a fault in the import
  // cannot hide or imitate one in the export.
  ASSERT_EQ(As<IPersistFile>(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
  // The job's own values arrive although the chosen set holds only objects: the selection does not
  // apply to them.
  EXPECT_EQ(Text(loaded.Get(), kJobComment), "Bridge survey");
  EXPECT_EQ(Text(loaded.Get(), kJobSurveyor), "J. Field");
  EXPECT_EQ(MemberNames(loaded.Get(), CLSID_HostPoint), (std::vector<YString>{"P1", "P2"}));
  EXPECT_EQ(MemberNames(loaded.Get(), CLSID_HostLayer), (std::vector<YString>{"0", "Roads"}));
}

TEST_F(ProjectFilters, ExportWithoutAFilterWritesEveryObjectAndReadsBackThroughTheImport) {
  ComPtr<IPropertyObject> source = NewProject();
  for (const char* name : {"A", "B", "C"}) NewOwned(CLSID_HostPoint, source.Get(), name);
  ComPtr<IPropertyObject> target = NewProject();
  const std::string path = Path("all.kvp");
  ASSERT_EQ(Export(source.Get(), target.Get(), path, nullptr).state, S_OK);
  EXPECT_EQ(MemberNames(source.Get(), CLSID_HostPoint), (std::vector<YString>{"A", "B", "C"}));
  // The target is more than a carrier of the path: after the export it holds objects of the same
  // names itself, while the source still has its own.
  EXPECT_EQ(MemberNames(target.Get(), CLSID_HostPoint), (std::vector<YString>{"A", "B", "C"}));
  ComPtr<IPropertyObject> imported = NewProject();
  ASSERT_EQ(Import(imported.Get(), path).state, S_OK);
  EXPECT_EQ(MemberNames(imported.Get(), CLSID_HostPoint), (std::vector<YString>{"A", "B", "C"}));
}

TEST_F(ProjectFilters, ExportIntoAnObjectThatIsNoProjectWritesNothingAndLeavesItAlone) {
  ComPtr<IPropertyObject> source = NewProject();
  ASSERT_EQ(SetText(source.Get(), kJobComment, "kept apart"), S_OK);
  NewOwned(CLSID_HostPoint, source.Get(), "P1");
  ComPtr<IPropertyObject> layer = New(CLSID_HostLayer);
  const std::string path = Path("wrong.kvp");
  const Run run = Export(source.Get(), layer.Get(), path, nullptr);
  // Unlike the import, the export refuses a wrong target at the start. RunSession then neither
  // waits nor ends anything, and only the log is collected.
  EXPECT_EQ(run.started, KV_E_NO_TARGET_OBJECT);
  // The refusal has to come before the file is created, so not even an empty one may be left
  // behind.
  EXPECT_FALSE(std::filesystem::exists(path));
  ComPtr<IPropertyObjectSet> members;
  ASSERT_EQ(layer->get_Members(kJobMembers, nullptr, &members), S_OK);
  EXPECT_EQ(members->count(), 0u);
  EXPECT_EQ(Text(layer.Get(), 16), "");
}

TEST_F(ProjectFilters, BothFiltersOfferTheJobFormatUnderTheirCategories) {
  struct Case {
    CLSID clsid;
    CATID kind;
    const char* name;
    uint32_t command_id;
  };
  const Case cases[] = {
      {CLSID_KVProjectImportFilter, CATID_KorvelImportFilter, "Import Korvel Tools Job", 5030},
      {CLSID_KVProjectExportFilter, CATID_KorvelExportFilter, "Export Korvel Tools Job", 5031},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IPropertyObjectCommand> command = MakeFilter<IPropertyObjectCommand>(c.clsid);
    // An ASSERT leaves the whole test, so a filter that cannot be made also skips the cases after
    // it. The trace set above says which one it was.
    ASSERT_TRUE(command);
    YString name;
    ASSERT_EQ(command->get_Name(0, env_.Get(), &name), S_OK);
    EXPECT_EQ(name, c.name);
    uint32_t id = 0;
    ASSERT_EQ(command->get_CommandId(0, &id), S_OK);
    EXPECT_EQ(id, c.command_id);
    ComPtr<IKorvelToolsClassCategory> categories = As<IKorvelToolsClassCategory>(command.Get());
    ASSERT_TRUE(categories);
    // The first two categories are common to both filters. Only the last one, taken from the case,
    // tells import from export.
    for (const CATID& cat : {CATID_KorvelClass, CATID_KorvelCommand, c.kind}) EXPECT_EQ(categories->IsOfCategory(cat), S_OK);
    // This reaches past the COM interfaces to the implementation class. It works because the
    // module runs in the same process and the test and the module agree on the type
    // TFileFilterBase.
    auto* base = dynamic_cast<TFileFilterBase*>(command.Get());
    ASSERT_NE(base, nullptr);
    TFileFormat format;
    ASSERT_EQ(base->EnumFormats(0, &format), S_OK);
    EXPECT_EQ(format.format, CLSID_KorvelToolsProject);
    EXPECT_EQ(format.name, "Korvel Tools Job");
    EXPECT_EQ(format.mask, "*.kvp");
    EXPECT_EQ(format.classes.size(), 15u);
    // The text is put together from the format as name, mask in parentheses, a bar and the mask
    // again: "Korvel Tools Job" and "*.kvp" give "Korvel Tools Job(*.kvp)|*.kvp".
    EXPECT_EQ(base->get_FileFilter(), "Korvel Tools Job(*.kvp)|*.kvp");
    // S_FALSE marks the end of the list, so index 0 is the only format.
    EXPECT_EQ(base->EnumFormats(1, &format), S_FALSE);
  }
}

}  // namespace
