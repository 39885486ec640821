// Change files end to end between two real projects (the built KVProject
// module): a source whose edits are written as change files, and a target
// seeded from the source's whole-file export that takes those files through
// the import filter's session, as the host and the remote server run it.
#include <algorithm>

#include "exchangexml/export/exchange_xml_exporter.h"
#include "exchangexml/import/tests/import_test_support.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/objcore/app_folders.h"
#include "project/KVProject.h"

namespace {

const GUID kSourceId = MakeGuid("0d9a41c2-5e37-4b8f-a2c6-71e3f09b5d44");

struct Job {
  ComPtr<IPropertyObject> project;
  ComPtr<IUnknown> env;
};

// What a surveyor compares between two copies of a job: layers, points
// with their codes and layers, GPS occupations and vectors, each named by
// what it is rather than by its handle, in a sorted list.
std::vector<std::string> Content(IPropertyObject* project) {
  auto point_name = [](IPropertyObject* object, int32_t link) {
    TComPropertyObject occupation = GetObjectFromSet(object, link == 55);
    if (!occupation) return YString("-");
    TComPropertyObject point = occupation.get_object(2);
    return point ? Text(point.get(), 1) : YString("-");
  };
  std::vector<std::string> lines;
  for (const auto& layer : Owned(project, &CLSID_HostLayer))
    lines.push_back("layer " + Text(layer.Get(), 1) + " color=" + std::to_string(GetPropertyULong(layer.Get(), 9)));
  for (const auto& point : Owned(project, &CLSID_HostPoint))
    lines.push_back("point " + Text(point.Get(), 1) + " comment=" + Text(point.Get(), 16) + " layer=" +
                    Text(point.Get(), 64) + " codes=" + Text(point.Get(), 49));
  for (const auto& code : Owned(project, &CLSID_HostPointCode))
    lines.push_back("code " + Text(code.Get(), 1) + " string=" + Text(code.Get(), 46));
  for (const auto& occupation : Owned(project, &CLSID_HostGpsOccupation)) {
    TComPropertyObject point = TComPropertyObject(occupation.Get()).get_object(2);
    lines.push_back("occupation " + (point ? Text(point.get(), 1) : YString("-")) +
                    " kind=" + std::to_string(GetPropertyByte(occupation.Get(), 15)) +
                    " height=" + std::to_string(GetPropertyDouble(occupation.Get(), 4)));
  }
  for (const auto& vector : Owned(project, &CLSID_HostStaticVector))
    lines.push_back("vector " + point_name(vector.Get(), 55) + ">" + point_name(vector.Get(), 56) +
                    " epochs=" + std::to_string(GetPropertyULong(vector.Get(), 62)));
  std::sort(lines.begin(), lines.end());
  return lines;
}

class RealProjectChangeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserDir(folder.Path() + "/");
    SetAppDir(folder.Path() + "/");
    ASSERT_EQ(kv::SetRegistryFile(folder.File("registry.reg")), S_OK);
    ASSERT_EQ(kv::RegisterComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/KVProject.so"), S_OK) << kv::LastLoaderError();
    RegisterHostObjectModel();
    kv::InstallHostClassResolver();
    KVCoCreateLog("Import", &log_);
    ASSERT_EQ(KVCoCreateHostEnvironment(log_.Get(), nullptr, &root_), S_OK);
    source = NewJob("/jobs/north.kvp");
    target = NewJob("/jobs/office.kvp");
    ASSERT_TRUE(source.project && target.project);
    ASSERT_EQ(source.project->set_Value(55, TStoredBinValue({kBinRecord, sizeof(GUID), 1}, &kSourceId), 0, 0, nullptr),
              S_OK);
  }
  void TearDown() override {
    for (auto& file : files_) Destroy(file.Get());
    for (Job* job : {&source, &target}) {
      if (!job->project) continue;
      Destroy(job->project.Get());
      if (ComPtr<IKorvelToolsProject> project = As<IKorvelToolsProject>(job->project.Get())) project->Close();
    }
    source = {};
    target = {};
    root_.Reset();
    kv::SetRegistryFile("");
    SetUserDir("");
    SetAppDir("");
  }
  template <class I>
  static ComPtr<I> As(IUnknown* o) {
    ComPtr<I> out;
    if (o != nullptr) o->QueryInterface(IID_OF(I), out.AsVoidOut());
    return out;
  }
  static void Destroy(IPropertyObject* object) {
    for (auto& member : Owned(object)) member->DestroyObject(0, nullptr);
    object->DestroyObject(0, nullptr);
  }

  Job NewJob(const char* name) {
    Job job;
    if (KVCoGetNewObj(CLSID_KorvelToolsProject, root_.Get(), &job.project) != S_OK || !job.project) return job;
    KVCoCreateProjectEnvironment(root_.Get(), job.project.Get(), &job.env);
    if (ComPtr<IKorvelToolsFile> file = As<IKorvelToolsFile>(job.project.Get())) file->SetEnvironment(job.env.Get());
    job.project->set_Value(1, TStoredBinValue::Text(name), 0, 0, nullptr);
    return job;
  }

  // An object of the source, owned by `owner`, written in `ctx` (none: the
  // state the source starts from).
  ComPtr<IPropertyObject> Make(REFCLSID clsid, IPropertyObject* owner, const char* name, POExecutionContext* ctx,
                               int32_t owner_id = kPropOwner) {
    ComPtr<IPropertyObject> object;
    EXPECT_EQ(KVCoGetNewObj(clsid, source.env.Get(), &object), S_OK);
    if (!object) return object;
    if (name != nullptr) object->set_Value(1, TStoredBinValue::Text(name), 0, ctx != nullptr, ctx);
    EXPECT_EQ(object->set_Object(owner_id, owner, ctx != nullptr, ctx, -1), S_OK);
    return object;
  }
  void Set(IPropertyObject* object, int32_t id, const TStoredBinValue& value, POExecutionContext* ctx) {
    EXPECT_EQ(object->set_Value(id, value, 0, ctx != nullptr, ctx), S_OK) << id;
  }

  // The starting job: two layers, four points (one with a code), a static
  // vector between two GPS occupations.
  void BuildSource() {
    IPropertyObject* job = source.project.Get();
    roads = Make(CLSID_HostLayer, job, "Roads", nullptr);
    Set(roads.Get(), 9, TStoredBinValue::Of(kBinUnsigned, uint32_t{0xff00}), nullptr);
    fences = Make(CLSID_HostLayer, job, "Fences", nullptr);
    p1 = Make(CLSID_HostPoint, job, "P1", nullptr);
    Set(p1.Get(), 16, TStoredBinValue::Text("old"), nullptr);
    p1->set_Object(64, roads.Get(), 0, nullptr, -1);
    ComPtr<IPropertyObject> tree = Make(CLSID_HostPointCode, p1.Get(), "TREE", nullptr, 48);
    Set(tree.Get(), 46, TStoredBinValue::Text("TREE 1"), nullptr);
    p2 = Make(CLSID_HostPoint, job, "P2", nullptr);
    p3 = Make(CLSID_HostPoint, job, "P3", nullptr);
    p3->set_Object(64, fences.Get(), 0, nullptr, -1);
    p5 = Make(CLSID_HostPoint, job, "P5", nullptr);
    base = Make(CLSID_HostGpsOccupation, job, nullptr, nullptr);
    Set(base.Get(), 15, TStoredBinValue::Of(kBinUnsigned, uint8_t{0}), nullptr);
    Set(base.Get(), 4, TStoredBinValue::Of(kBinFloat, 1.5), nullptr);
    base->set_Object(2, p2.Get(), 0, nullptr, -1);
    rover = Make(CLSID_HostGpsOccupation, job, nullptr, nullptr);
    Set(rover.Get(), 15, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), nullptr);
    Set(rover.Get(), 4, TStoredBinValue::Of(kBinFloat, 2.0), nullptr);
    rover->set_Object(2, p3.Get(), 0, nullptr, -1);
    vector = Make(CLSID_HostStaticVector, job, nullptr, nullptr);
    Set(vector.Get(), 62, TStoredBinValue::Of(kBinUnsigned, uint32_t{120}), nullptr);
    for (auto [id, occupation] : {std::pair{55, base.Get()}, std::pair{56, rover.Get()}}) {
      ComPtr<IPropertyObjectSet> ends;
      ASSERT_EQ(vector->get_Members(id, nullptr, &ends), S_OK);
      ASSERT_EQ(ends->insert(occupation, 0, nullptr, -1), S_OK);
    }
  }

  std::string Export(const std::string& name, bool change_file) {
    const std::string path = folder.File(name);
    ExchangeXMLExporter exporter;
    EXPECT_EQ(exporter.ExportToFile(path, source.project.Get(), source.env.Get(), nullptr, nullptr, change_file), 0u);
    return path;
  }

  // The file imported into the target as the host runs a filter session:
  // the worker's Execute, then Commit when the session ends.
  HRESULT Import(const std::string& path, uint32_t flags = 0) {
    ComPtr<IPropertyObject> file;
    KVCoGetNewObj(CLSID_HostFileObject, root_.Get(), &file);
    if (!file) return E_FAIL;
    files_.push_back(file);
    TComPropertyObject(file.Get()).set_value(4, TStoredBinValue::Text(path), 0, false, nullptr);
    TComPropertyObjectSet targets = TComPropertyObjectSet::NewObj(1, false);
    targets.insert_ex(target.project.Get(), false, nullptr, -1);
    auto* filter = new CComObject<TExchangeXMLImportFilter>();
    ComPtr<CComObject<TExchangeXMLImportFilter>> hold(filter);
    ComPtr<IEngineSession> session;
    EXPECT_EQ(filter->CreateImportSession(file.Get(), targets.get(), target.env.Get(), flags, nullptr, &session), S_OK);
    if (!session) return E_FAIL;
    EXPECT_EQ(session->StartSession(target.env.Get(), log_.Get()), S_OK);
    const HRESULT committed = session->EndSession(1);
    uint8_t percent = 0;
    EXPECT_EQ(session->GetProgressState(&percent), S_OK) << "the worker's result";
    return committed;
  }

  // The target seeded with the source's whole-file export.
  void Seed() {
    BuildSource();
    ASSERT_EQ(Import(Export("whole.xml", false)), S_OK);
    ASSERT_EQ(Content(target.project.Get()), Content(source.project.Get()));
  }

  IOleUndoManager* TargetUndo() { return TEnvironment::From(target.env.Get())->GetUndoManager(); }

  TempFolder folder;
  Job source, target;
  ComPtr<IPropertyObject> roads, fences, p1, p2, p3, p5, base, rover, vector;

 private:
  ComPtr<ILogStream> log_;
  ComPtr<IUnknown> root_;
  std::vector<ComPtr<IPropertyObject>> files_;
};

// The whole file reaches the project's merge, so its layers are the
// project's own, where a later change file looks a layer up by name.
TEST_F(RealProjectChangeFileTest, AWholeFileIsMergedIntoTheProjectNotLeftInsideItsFileObject) {
  BuildSource();
  ASSERT_EQ(Import(Export("whole.xml", false)), S_OK);
  EXPECT_EQ(Content(target.project.Get()), Content(source.project.Get()));
  std::vector<YString> direct;
  TComPropertyObjectSet members(target.project.Get(), kPropOwner, &CLSID_HostPoint);
  for (uint32_t i = 0; i < members.count(); ++i) direct.push_back(Text(members.get_at(i).get(), 1));
  std::sort(direct.begin(), direct.end());
  EXPECT_EQ(direct, (std::vector<YString>{"P1", "P2", "P3", "P5"})) << "the points are the project's own members";
}

TEST_F(RealProjectChangeFileTest, AChangeFileMakesTheTargetMatchTheSourceAndUndoTakesItBackWhole) {
  Seed();
  const std::vector<std::string> seeded = Content(target.project.Get());
  const uint32_t steps = TargetUndo()->GetStepCount(false);

  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Edit", source.env.Get(), true), S_OK);
  // Inserted: a point with a layer and a code.
  ComPtr<IPropertyObject> p4 = Make(CLSID_HostPoint, source.project.Get(), "P4", &ctx);
  p4->set_Object(64, fences.Get(), 1, &ctx, -1);
  Make(CLSID_HostPointCode, p4.Get(), "WALL", &ctx, 48);
  // Changed: a comment and a layer.
  Set(p1.Get(), 16, TStoredBinValue::Text("moved"), &ctx);
  p1->set_Object(64, fences.Get(), 1, &ctx, -1);
  // GPS: the vector's epochs and the base's antenna height.
  Set(vector.Get(), 62, TStoredBinValue::Of(kBinUnsigned, uint32_t{240}), &ctx);
  Set(base.Get(), 4, TStoredBinValue::Of(kBinFloat, 1.75), &ctx);
  // Deleted: a point nothing refers to.
  ASSERT_EQ(p5->DestroyObject(1, &ctx), S_OK);
  const std::string change = Export("change1.xml", true);
  ctx.Release(true, false);

  ASSERT_EQ(Import(change), S_OK);
  EXPECT_EQ(Content(target.project.Get()), Content(source.project.Get()));
  ASSERT_EQ(TargetUndo()->GetStepCount(false), steps + 1) << "one file, one step";
  YString caption;
  TargetUndo()->GetStepName(false, 0, &caption);
  EXPECT_EQ(caption, "Import change1.xml");
  ASSERT_EQ(TargetUndo()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Content(target.project.Get()), seeded);
}

TEST_F(RealProjectChangeFileTest, AChangedLayerOfASeededTargetIsUpdatedNotMadeAgain) {
  Seed();
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Edit", source.env.Get(), true), S_OK);
  Set(roads.Get(), 9, TStoredBinValue::Of(kBinUnsigned, uint32_t{0x80ff0000}), &ctx);
  const std::string change = Export("change1.xml", true);
  ctx.Release(true, false);
  ASSERT_EQ(Import(change), S_OK);
  EXPECT_EQ(Content(target.project.Get()), Content(source.project.Get()));
}

TEST_F(RealProjectChangeFileTest, ADeletedSeededPointLeavesTheTarget) {
  Seed();
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Edit", source.env.Get(), true), S_OK);
  ASSERT_EQ(p1->DestroyObject(1, &ctx), S_OK);
  const std::string change = Export("change1.xml", true);
  ctx.Release(true, false);
  ASSERT_EQ(Import(change), S_OK);
  EXPECT_EQ(Content(target.project.Get()), Content(source.project.Get()));
}

TEST_F(RealProjectChangeFileTest, TwoChangeFilesInSequenceReachTheObjectsTheFirstMade) {
  Seed();
  ComPtr<IPropertyObject> p4;
  {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Edit", source.env.Get(), true), S_OK);
    p4 = Make(CLSID_HostPoint, source.project.Get(), "P4", &ctx);
    Make(CLSID_HostPointCode, p4.Get(), "WALL", &ctx, 48);
    const std::string change = Export("change1.xml", true);
    ctx.Release(true, false);
    ASSERT_EQ(Import(change), S_OK);
  }
  {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Edit", source.env.Get(), true), S_OK);
    Set(p4.Get(), 16, TStoredBinValue::Text("second visit"), &ctx);
    p4->set_Object(64, roads.Get(), 1, &ctx, -1);
    const std::string change = Export("change2.xml", true);
    ctx.Release(true, false);
    ASSERT_EQ(Import(change), S_OK);
  }
  EXPECT_EQ(Content(target.project.Get()), Content(source.project.Get()));
  EXPECT_EQ(Owned(target.project.Get(), &CLSID_HostPoint).size(), 5u) << "P4 once, not made again";
}

TEST_F(RealProjectChangeFileTest, TheRemoteServersFlagsApplyAChangeFileWithoutAnUndoStep) {
  Seed();
  const uint32_t steps = TargetUndo()->GetStepCount(false);
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Edit", source.env.Get(), true), S_OK);
  Make(CLSID_HostPoint, source.project.Get(), "P4", &ctx);
  Set(p2.Get(), 16, TStoredBinValue::Text("checked"), &ctx);
  const std::string change = Export("change1.xml", true);
  ctx.Release(true, false);
  ASSERT_EQ(Import(change, 0x401), S_OK);
  EXPECT_EQ(Content(target.project.Get()), Content(source.project.Get()));
  EXPECT_EQ(TargetUndo()->GetStepCount(false), steps);
}

}  // namespace
