#include <cstdio>

#include "exchangexml/import/tests/import_test_support.h"

namespace {

const GUID kSource = MakeGuid("11111111-2222-3333-4444-555555555555");

std::string ChangeFile(const std::string& body, const char* id = "{11111111-2222-3333-4444-555555555555}") {
  return std::string("<RData status='Edited' id='") + id + "' Name='North'>" + body + "</RData>";
}

const char kFirstChange[] =
    "<Layer Name='L1' Color='ff00'/>"
    "<Point id='7' Name='A' N='1' E='2'/>"
    "<Point id='8' Name='B'/>";

IPropertyObject* Bound(IPropertyObject* project, uint32_t handle) {
  ComPtr<ISrcHandle2ObjectMap> map;
  project->QueryInterface(IID_OF(ISrcHandle2ObjectMap), map.AsVoidOut());
  ComPtr<IPropertyObject> object;
  if (!map || map->GetObjectBySrcHandle(&kSource, handle, &object) != S_OK) return nullptr;
  return object.Get();  // the map holds it
}

TEST_F(ImportTest, ChangeFilesOfOneSourceReachTheObjectsTheFirstMadeThroughTheSourceHandleMap) {
  ASSERT_EQ(ImportText(ChangeFile(kFirstChange), 0, "change1.xml").committed, S_OK);
  IPropertyObject* a = Bound(project.Get(), 7);
  IPropertyObject* b = Bound(project.Get(), 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TComPropertyObject(a).get_object(kPropOwner).get(), project.Get()) << "applied to the project directly";
  TComPropertyObject record = TComPropertyObject(a).get_object(51);
  ASSERT_TRUE(record);
  EXPECT_EQ(Text(record.get(), 1), "North") << "the record of the file the changes come from";
  EXPECT_EQ(record.get_object(kPropOwner).get(), project.Get());

  // The second file names its points by id alone: a comment for 7, and 8
  // deleted.
  ASSERT_EQ(ImportText(ChangeFile("<Point id='7' Comment='moved'/><Point id='8' status='Deleted'/>"), 0,
                       "change2.xml")
                .committed,
            S_OK);
  EXPECT_EQ(Text(a, 16), "moved");
  EXPECT_EQ(Names(Owned(project.Get(), &CLSID_HostPoint)), (std::vector<YString>{"A"}));
  EXPECT_EQ(Owned(project.Get(), &CLSID_HostSourceRecord).size(), 1u) << "the source's record is found by name";

  // Undo takes the second file back whole.
  YString caption;
  Undo()->GetStepName(false, 0, &caption);
  EXPECT_EQ(caption, "Import change2.xml");
  ASSERT_EQ(Undo()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Names(Owned(project.Get(), &CLSID_HostPoint)), (std::vector<YString>{"A", "B"}));
  EXPECT_EQ(Text(a, 16), "");
}

// A second crew's new element under the id and name the first crew's file
// bound: refused whole, naming what differs, unless it brings what the
// object holds (the same file again). Each value the element carries is
// compared, each on its own; positions within a micrometre count as the
// same.
TEST_F(ImportTest, ANewElementOfABoundIdAndItsNameIsTheSameFileOnlyWhenItBringsWhatTheObjectHolds) {
  const char kCode[] = "<Code Code='TREE' String='TREE'><Attribute Name='Height' Value='12'/></Code>";
  struct Case {
    std::string first, second;
    const char* differs;  // none: the same file again
  };
  const Case cases[] = {
      {"<Point status='New' id='2' Name='P' Comment='α'/>", "<Point status='New' id='2' Name='P' Comment='β'/>",
       "Comment 'β' against its 'α'"},
      {"<Point status='New' id='2' Name='P' Layer='L1'/>", "<Point status='New' id='2' Name='P' Layer='L2'/>",
       "Layer 'L2' against its 'L1'"},
      {"<Point status='New' id='2' Name='P' X='-3976219.5082' Y='3382372.5671' Z='3652512.9849'/>",
       "<Point status='New' id='2' Name='P' X='-3976219.5082' Y='3382372.5671' Z='3652512.9859'/>",
       "Z 3652512.9859 against its 3652512.9849"},
      {"<Point status='New' id='2' Name='P' X='-3976219.5082' Y='3382372.5671' Z='3652512.9849'/>",
       "<Point status='New' id='2' Name='P' X='-3976219.5082' Y='3382372.5671' Z='3652512.98490001'/>", nullptr},
      {"<Point status='New' id='2' Name='P'/>", "<Point status='New' id='2' Name='P' Lat='32.8'/>",
       "Lat 32.8 where it holds none"},
      // 5e-7 degree of latitude is 5.5 cm on the ground: two crews' marks.
      {"<Point status='New' id='2' Name='P' Lat='32.8' Lon='35' EllHt='10'/>",
       "<Point status='New' id='2' Name='P' Lat='32.8000005' Lon='35' EllHt='10'/>",
       "would overwrite the point of that name that an earlier file of the same source brought under that id: "
       "Lat 32.8000005 against its 32.8"},
      {"<Point status='New' id='2' Name='P' Lat='32.8' Lon='35' EllHt='10'/>",
       "<Point status='New' id='2' Name='P' Lat='32.8' Lon='35' EllHt='10'/>", nullptr},
      // Points that differ in one value of their own each.
      {"<Point status='New' id='2' Name='P' PtStyle='1'/>", "<Point status='New' id='2' Name='P' PtStyle='2'/>",
       "PtStyle '2' against its 0x1"},
      {"<Point status='New' id='2' Name='P' Color='ff'/>", "<Point status='New' id='2' Name='P' Color='ff00'/>",
       "Color 'ff00' against its 0xFF"},
      {"<Point status='New' id='2' Name='P' Type='topo'/>", "<Point status='New' id='2' Name='P' Type='base'/>",
       "Type 'base' against its 0x1000"},
      {"<Point status='New' id='5' Name='D5'/><Point status='New' id='6' Name='D6'/>"
       "<Point status='New' id='2' Name='P' DesignPtId='5'/>",
       "<Point status='New' id='5' Name='D5'/><Point status='New' id='6' Name='D6'/>"
       "<Point status='New' id='2' Name='P' DesignPtId='6'/>",
       "DesignPtId 6 against its 'D5'"},
      {"<Point status='New' id='5' Name='D5'/><Point status='New' id='2' Name='P' DesignPtId='5'/>",
       "<Point status='New' id='5' Name='D5'/><Point status='New' id='2' Name='P' DesignPtId='5'/>", nullptr},
      {std::string("<Point status='New' id='2' Name='P'>") + kCode + "</Point>",
       "<Point status='New' id='2' Name='P'><Code Code='TREE' String='TREE'><Attribute Name='Height' Value='13'/>"
       "</Code></Point>",
       "Code 'TREE' attribute 'Height' '13' against its '12'"},
      {std::string("<Point status='New' id='2' Name='P'>") + kCode + "</Point>",
       std::string("<Point status='New' id='2' Name='P'>") + kCode + "</Point>", nullptr},
      // A crew that deleted the attribute its copy of the code held.
      {std::string("<Point status='New' id='2' Name='P'>") + kCode + "</Point>",
       "<Point status='New' id='2' Name='P'><Code Code='TREE' String='TREE'>"
       "<Attribute Name='Height' status='Deleted'/></Code></Point>",
       "Code 'TREE' attribute 'Height' it would lose"},
      {"<DL status='New' id='2' Type='run' Name='Run A' Comment='morning' Time='2008-04-30 08-00-00'/>",
       "<DL status='New' id='2' Type='run' Name='Run A' Comment='morning' Time='2008-04-30 08-00-01'/>",
       "would overwrite the level run of that name that an earlier file of the same source brought under that id: "
       "Time '2008-04-30 08-00-01' against another time"},
      {"<DL status='New' id='2' Type='run' Name='Run A' Comment='morning' Time='2008-04-30 08-00-00'/>",
       "<DL status='New' id='2' Type='run' Name='Run A' Comment='morning' Time='2008-04-30 08-00-00'/>", nullptr},
      {"<DL status='New' id='2' Type='run' Name='Run A' Comment='morning' Time='2008-04-30 08-00-00'/>",
       "<DL status='New' id='2' Type='run' Name='Run A' Comment='evening' Time='2008-04-30 08-00-00'/>",
       "would overwrite the level run of that name that an earlier file of the same source brought under that id: "
       "Comment 'evening' against its 'morning'"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // Each case under a source of its own.
    char id[64];
    std::snprintf(id, sizeof id, "{11111111-2222-3333-4444-%012d}", ++number);
    ASSERT_EQ(ImportText(ChangeFile(c.first, id), 0, "first.xml").committed, S_OK);
    const size_t lines_before = LogLines().size();
    const ImportRun second = ImportText(ChangeFile(c.second, id), 0, "second.xml");
    std::string said;
    const std::vector<YString> lines = LogLines();
    for (size_t i = lines_before; i < lines.size(); ++i) said += lines[i] + "\n";
    if (c.differs == nullptr) {
      EXPECT_EQ(second.committed, S_OK) << said;
      EXPECT_EQ(said.find("would overwrite"), std::string::npos) << said;
    } else {
      EXPECT_EQ(second.committed, kExchangeXMLChangeConflict) << said;
      EXPECT_NE(said.find(c.differs), std::string::npos) << said;
      EXPECT_NE(said.find("nothing of the file was imported"), std::string::npos) << said;
    }
  }
}

// What a crew's file leaves out of a position its importer would clear: a
// second crew's point without Lon is refused, and the job keeps its Lon,
// so that the first crew's file again is still the same file.
TEST_F(ImportTest, ANewElementThatLeavesOutAComponentOfTheBoundPositionIsRefused) {
  const char kFirst[] = "<Point status='New' id='2' Name='P' Lat='32.8' Lon='35' EllHt='10'/>";
  ASSERT_EQ(ImportText(ChangeFile(kFirst), 0, "first.xml").committed, S_OK);
  const auto said_by = [&](const std::string& body, const char* name) {
    const size_t before = LogLines().size();
    const ImportRun run = ImportText(ChangeFile(body), 0, name);
    std::string said;
    const std::vector<YString> lines = LogLines();
    for (size_t i = before; i < lines.size(); ++i) said += lines[i] + "\n";
    return std::pair{run.committed, said};
  };
  const auto [second, refusal] = said_by("<Point status='New' id='2' Name='P' Lat='32.8' EllHt='10'/>", "second.xml");
  EXPECT_EQ(second, kExchangeXMLChangeConflict) << refusal;
  EXPECT_NE(refusal.find("Lon none against its 35"), std::string::npos) << refusal;
  const auto [again, said] = said_by(kFirst, "first-again.xml");
  EXPECT_EQ(again, S_OK) << said;
  EXPECT_EQ(said.find("would overwrite"), std::string::npos) << said;
}

TEST_F(ImportTest, DeletedPointsGoLastAfterEverythingThatRefersToThem) {
  ASSERT_EQ(ImportText(ChangeFile(kFirstChange)).committed, S_OK);
  // The deletion stands first, yet the later point still finds its design
  // point: deletions are applied after every other element.
  ASSERT_EQ(ImportText(ChangeFile("<Point id='8' status='Deleted'/><Point id='9' Name='C' DesignPtId='8'/>"), 0,
                       "change2.xml")
                .committed,
            S_OK);
  EXPECT_EQ(Owned(project.Get(), &CLSID_HostDesignLink).size(), 1u);
  EXPECT_EQ(Names(Owned(project.Get(), &CLSID_HostPoint)), (std::vector<YString>{"A", "C"}));
}

TEST_F(ImportTest, AChangeFileMakesNoObjectForADeletedOrUnboundElement) {
  ASSERT_EQ(ImportText(ChangeFile("<TS id='20' status='Deleted'/><DL id='21' status='Deleted'/>"
                                  "<GPS id='22' status='Deleted'/><Point id='23' status='Deleted' Name='Z'/>"))
                .committed,
            S_OK);
  for (uint32_t id : {20u, 21u, 22u, 23u}) EXPECT_EQ(Bound(project.Get(), id), nullptr) << id;
  EXPECT_TRUE(Owned(project.Get(), &CLSID_HostPoint).empty());
}

TEST_F(ImportTest, WithoutASourceIdOnlyWhatIsFoundByNameReachesTheProject) {
  ASSERT_EQ(ImportText(ChangeFile(kFirstChange, "not a guid")).committed, S_OK);
  EXPECT_TRUE(Owned(project.Get(), &CLSID_HostPoint).empty());
  EXPECT_EQ(Names(Owned(project.Get(), &CLSID_HostLayer)), (std::vector<YString>{"L1"}));
}

TEST_F(ImportTest, ARootWithoutStatusIsAChangeFile) {
  ASSERT_EQ(ImportText("<RData id='{11111111-2222-3333-4444-555555555555}'><Point id='7' Name='A'/></RData>").committed,
            S_OK);
  EXPECT_NE(Bound(project.Get(), 7), nullptr);
}

TEST_F(ImportTest, TheRemoteServersFlagsImportAChangeWithoutAnUndoStepAndSelectWhatCame) {
  const uint32_t steps = Undo()->GetStepCount(false);
  ASSERT_EQ(ImportText(ChangeFile(kFirstChange), 0x401).committed, S_OK);
  EXPECT_EQ(Undo()->GetStepCount(false), steps);
  const std::vector<YString> selected = Selection();
  for (const char* name : {"A", "B", "L1"})
    EXPECT_NE(std::find(selected.begin(), selected.end(), name), selected.end()) << name;
}

// A session whose stop is asked for once the walk has looked at `limit`
// elements.
class StoppingSession : public TExchangeXMLImportFilterSession {
 public:
  bool StopRequested() const override { return ++asked_ > limit; }
  int limit = 0;

 private:
  mutable int asked_ = 0;
};

TEST_F(ImportTest, AStopEndsTheWalkAWholeFileFailsAndAChangeKeepsWhatCameBefore) {
  auto run = [&](const std::string& xml, int limit, BOOL commit) {
    ComPtr<IPropertyObject> file;
    KVCoGetNewObj(CLSID_HostFileObject, nullptr, &file);
    TComPropertyObject(file.Get()).set_value(4, TStoredBinValue::Text(Write("stop.xml", xml)), 0, false, nullptr);
    TComPropertyObjectSet target = TComPropertyObjectSet::NewObj(1, false);
    target.insert_ex(project.Get(), false, nullptr, -1);
    auto* made = new CComObject<StoppingSession>();
    made->limit = limit;
    ComPtr<IEngineSession> session(made);
    TFilterSessionArgs args;
    args.file = file;
    args.file_name = kv::FileObjectPath(file.Get());
    args.set = target.get();
    args.environment = env;
    made->SetFilterArguments(args);
    EXPECT_EQ(session->StartSession(env.Get(), log.Get()), S_OK);
    made->Wait(CThread::kInfinite);
    uint8_t percent = 0;
    const HRESULT state = session->GetProgressState(&percent);
    session->EndSession(commit);
    DestroyWithOwned(file.Get());
    return state;
  };
  const std::string points = "<Point id='1' Name='P1'/><Point id='2' Name='P2'/><Point id='3' Name='P3'/>";
  EXPECT_EQ(run("<RData status='Updated'>" + points + "</RData>", 4, 0), S_FALSE);
  EXPECT_TRUE(Owned(project.Get(), &CLSID_HostPoint).empty());

  // Pass 1 makes all three; the stop comes before pass 2 fills the third.
  EXPECT_EQ(run(ChangeFile(points), 5, 1), S_OK);
  EXPECT_EQ(Names(Owned(project.Get(), &CLSID_HostPoint)), (std::vector<YString>{"P1", "P2"}));
  EXPECT_EQ(Bound(project.Get(), 3), nullptr) << "an object made and not kept is not left bound";
}

}  // namespace
