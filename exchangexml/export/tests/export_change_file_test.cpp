// Change files: only what an execution context inserted, changed or
// deleted, by the status and change-mask rules.
#include "exchangexml/export/tests/export_test_support.h"

namespace {

const char kJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/south.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">Roads</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="3"><p id="1">Fences</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="7"><p id="1">P1</p><p id="16">old</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="PointCode" h="8"><p id="1">TREE</p><p id="46">TREE 1</p><ref id="48" h="7"/></obj>
  <obj class="Point" h="9"><p id="1">P2</p><ref id="50" h="1"/></obj>
</objects>
)";

constexpr char kEditedRoot[] =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<RData status='Edited' Name='/jobs/south.kvp'";

struct ChangeFileTest : ExporterTest {
  ChangeFileTest() {
    Load(kJob);
    ctx.Init("Edit", env.Get(), true);
  }
  ~ChangeFileTest() override { ctx.Release(false, false); }
  // The document's text after the declaration and the root's start tag.
  std::string Export() {
    const std::string path = folder.File("changes.xml");
    ExchangeXMLExporter exporter;
    EXPECT_EQ(exporter.ExportToFile(path, Obj(1), env.Get(), nullptr, nullptr, true), 0u);
    if (check_with_outside_tools) {
      EXPECT_TRUE(OutsideToolsAccept(path));
    }
    std::string text = FileAsUtf8(path);
    EXPECT_EQ(text.rfind(kEditedRoot, 0), 0u) << text;
    const size_t body = text.find(">\r\n", std::size(kEditedRoot) - 1);
    return body == std::string::npos ? text : text.substr(body + 3);
  }
  POExecutionContext ctx;
  bool check_with_outside_tools = false;  // slow: for the documents with every status
};

}  // namespace

TEST_F(ChangeFileTest, UntouchedProjectGivesTheRootAlone) {
  const std::string path = folder.File("changes.xml");
  ExchangeXMLExporter exporter;
  ASSERT_EQ(exporter.ExportToFile(path, Obj(1), env.Get(), nullptr, nullptr, true), 0u);
  EXPECT_EQ(FileAsUtf8(path), std::string(kEditedRoot) + "/>\r\n");
}

TEST_F(ChangeFileTest, ChangedValuesGiveIdentificationAndTheChangedAttributesOnly) {
  Obj(7)->set_Object(64, Obj(3), 1, &ctx, -1);
  EXPECT_EQ(Export(), "\r\n<Point id='7' Layer='Fences'/>\r\n\r\n</RData>\r\n");
}

TEST_F(ChangeFileTest, RemovedValueIsWrittenEmpty) {
  Obj(7)->SetEmpty(16, -1, 1, &ctx);
  EXPECT_EQ(Export(), "\r\n<Point id='7' Comment=''/>\r\n\r\n</RData>\r\n");
}

TEST_F(ChangeFileTest, InsertedPointIsNewInFullWithItsCodesWithoutStatus) {
  check_with_outside_tools = true;
  ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
  ComPtr<IPropertyObject> code = New(CLSID_HostPointCode);
  point->set_Value(1, TextValue("P3"), 0, 1, &ctx);
  point->set_Value(14, Value(kBinUnsigned, uint32_t{0x20}), 0, 1, &ctx);
  ComPtr<IPropertyObjectSet> members;
  ASSERT_EQ(Obj(1)->get_Members(50, nullptr, &members), S_OK);
  ASSERT_EQ(members->insert(point.Get(), 1, &ctx, -1), S_OK);
  code->set_Value(1, TextValue("WALL"), 0, 1, &ctx);
  code->set_Object(48, point.Get(), 1, &ctx, -1);
  const std::string text = Export();
  EXPECT_EQ(text, "\r\n<Point status='New' id='10' Name='P3' Type='design'>\r\n\r\n<Code String='' Code='WALL'/>\r\n"
                  "\r\n</Point>\r\n\r\n</RData>\r\n")
      << "the id is the project's next handle, past every handle of the job";
  EXPECT_EQ(ProjectHandleOf(point.Get()), 10u);
}

TEST_F(ChangeFileTest, DeletedPointIsIdAndStatusOnlyAfterEverythingElse) {
  check_with_outside_tools = true;
  ASSERT_EQ(Obj(7)->DestroyObject(1, &ctx), S_OK);
  Obj(9)->set_Value(16, TextValue("moved"), 0, 1, &ctx);
  EXPECT_EQ(Export(), "\r\n<Point id='9' Comment='moved'/>\r\n\r\n<Point status='Deleted' id='7'/>\r\n"
                      "\r\n</RData>\r\n");
}

TEST_F(ChangeFileTest, CodeEditedUnderAPointWithoutMaskIsNotWritten) {
  Obj(8)->set_Value(62, TextValue("B"), 0, 1, &ctx);
  EXPECT_EQ(Export(), "") << "the root holds nothing";
}

TEST_F(ChangeFileTest, CodeEditedUnderAPointWhoseCodesChangedStandsUnderIt) {
  Obj(8)->set_Value(62, TextValue("B"), 0, 1, &ctx);
  Obj(7)->SendEvent(49, 0, 0, nullptr, 0);
  EXPECT_EQ(Export(), "\r\n<Point id='7'>\r\n\r\n<Code String='TREE 1' CtlCode='B' Code='TREE'/>\r\n\r\n</Point>\r\n"
                      "\r\n</RData>\r\n");
}

TEST_F(ChangeFileTest, CodeTakenOffItsPointIsADeletionUnderThatPoint) {
  ASSERT_EQ(Obj(8)->DestroyObject(1, &ctx), S_OK);
  EXPECT_EQ(Export(), "\r\n<Point id='7'>\r\n\r\n<Code status='Deleted' String='TREE 1' Code='TREE'/>\r\n"
                      "\r\n</Point>\r\n\r\n</RData>\r\n");
}

TEST_F(ChangeFileTest, DesignLinkMadeForAPointGivesItsDesignPointsIdInBothKindsOfFile) {
  ComPtr<IPropertyObject> link = New(CLSID_HostDesignLink);
  link->set_Object(3, Obj(7), 1, &ctx, -1);
  link->set_Object(4, Obj(9), 1, &ctx, -1);
  link->set_Object(50, Obj(1), 1, &ctx, -1);
  EXPECT_EQ(Export(), "\r\n<Point id='9' DesignPtId='7'/>\r\n\r\n</RData>\r\n");

  const std::string path = folder.File("whole.xml");
  ExchangeXMLExporter exporter;
  ASSERT_EQ(exporter.ExportToFile(path, Obj(1), env.Get(), nullptr, nullptr, false), 0u);
  EXPECT_NE(FileAsUtf8(path).find("<Point id='9' Name='P2' DesignPtId='7'/>"), std::string::npos);
}

TEST_F(ChangeFileTest, RenamedLayerIsWrittenLikeANewOne) {
  Obj(3)->set_Value(1, TextValue("Walls"), 0, 1, &ctx);
  EXPECT_EQ(Export(), "\r\n<Layer status='New' id='3' Name='Walls'/>\r\n\r\n</RData>\r\n");
}

namespace {

const char kSurveyedJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/south.kvp</p></obj>
  <obj class="Point" h="7"><p id="1">P1</p><ref id="50" h="1"/></obj>
  <obj class="PointCode" h="8"><p id="1">TREE</p><p id="46">TREE 1</p><ref id="48" h="7"/></obj>
  <obj class="Point" h="9"><p id="1">P2</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="11"><p id="1">P3</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="12"><p id="1">P5</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="20"><p id="15">0</p><ref id="2" h="9"/><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="21"><p id="15">1</p><ref id="2" h="11"/><ref id="50" h="1"/></obj>
  <obj class="StaticVector" h="30">
    <p id="62">120</p><ref id="55" h="20"/><ref id="56" h="21"/><ref id="50" h="1"/>
  </obj>
</objects>
)";

struct SurveyedChangeFileTest : ChangeFileTest {
  SurveyedChangeFileTest() {
    fixture.DestroyAll();
    Load(kSurveyedJob);
  }
};

}  // namespace

TEST_F(SurveyedChangeFileTest, HoldsExactlyTheChangesMadeThroughTheHostWithTheirStatuses) {
  check_with_outside_tools = true;
  // A point with a code, made and added to the project.
  ComPtr<IPropertyObject> point = New(CLSID_HostPoint), wall = New(CLSID_HostPointCode);
  point->set_Value(1, TextValue("P4"), 0, 1, &ctx);
  ASSERT_EQ(point->set_Object(50, Obj(1), 1, &ctx, -1), S_OK);
  wall->set_Value(1, TextValue("WALL"), 0, 1, &ctx);
  ASSERT_EQ(wall->set_Object(48, point.Get(), 1, &ctx, -1), S_OK);
  // P1 gets another code in place of its own, and nothing else.
  ComPtr<IPropertyObject> oak = New(CLSID_HostPointCode);
  ASSERT_EQ(Obj(8)->DestroyObject(1, &ctx), S_OK);
  oak->set_Value(1, TextValue("OAK"), 0, 1, &ctx);
  oak->set_Value(62, TextValue("B"), 0, 1, &ctx);
  ASSERT_EQ(oak->set_Object(48, Obj(7), 1, &ctx, -1), S_OK);
  // P5 goes; the observation's epoch count changes.
  ASSERT_EQ(Obj(12)->DestroyObject(1, &ctx), S_OK);
  ASSERT_EQ(Obj(30)->set_Value(62, Value(kBinUnsigned, uint32_t{240}), 0, 1, &ctx), S_OK);

  const std::string text = Export();
  const std::string new_id = std::to_string(ProjectHandleOf(point.Get()));
  EXPECT_EQ(new_id, "31") << "the project's next handle";
  EXPECT_EQ(text,
            "\r\n<Point id='7'>\r\n"
            "\r\n<Code status='Deleted' String='TREE 1' Code='TREE'/>\r\n"
            "\r\n<Code status='New' String='' CtlCode='B' Code='OAK'/>\r\n"
            "\r\n</Point>\r\n"
            "\r\n<Point status='New' id='" + new_id + "' Name='P4'>\r\n"
            "\r\n<Code String='' Code='WALL'/>\r\n"
            "\r\n</Point>\r\n"
            "\r\n<GPS id='30' Epochs='240'/>\r\n"
            "\r\n<Point status='Deleted' id='12'/>\r\n"
            "\r\n</RData>\r\n");
}
