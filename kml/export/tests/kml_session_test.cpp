// The export session's building operations, its progress ranges and its
// run, and the schema check that judges every file the writers make.
#include <gtest/gtest.h>

#include "kml/export/kml_export_session.h"
#include "kml/tests/kml_test_support.h"
#include "platform/gdi/gdiplus.h"

namespace {

using namespace kmltest;

// A writer that writes an empty document, or nothing.
class PlainSession : public TKmlExportSession {
 public:
  // Lets a test tell a run that ended before the writer, where this stays 0, from one that reached
  // it.
  int writes = 0;
  std::vector<uint16_t> progress;
  HRESULT Save() { return SaveDocument(); }

 protected:
  // The call is counted before the document is started, so a writer that then fails still counts
  // as reached.
  HRESULT WriteContent() override {
    ++writes;
    HRESULT hr = NewDocument();
    return SUCCEEDED(hr) ? SaveDocument() : hr;
  }
  void ProgressReported(uint16_t value) override { progress.push_back(value); }
};

struct SessionTest : JobTest {
  void SetUp() override {
    Load(R"(<objects><obj class="Job" h="1"><p id="1">j.kvp</p></obj></objects>)");
    session = ComPtr<CComObject<PlainSession>>(new CComObject<PlainSession>());
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test builds on a session that
    // was not prepared.
    ASSERT_EQ(session->PrepareForWriting(Obj(1), folder.File("s.kml")), S_OK);
  }
  // The document as written, with `build` adding to its Document.
  std::string Written() {
    const std::string path = session->OutputPath();
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
    // cannot stand in a function returning a string.
    EXPECT_EQ(session->Save(), S_OK);
    EXPECT_TRUE(SchemaAccepts(path));
    return ReadFile(path);
  }
  ComPtr<CComObject<PlainSession>> session;
};

// S_FALSE is a success code, so SUCCEEDED cannot tell "nothing added" from "added". The exact
// value has to be compared.
TEST_F(SessionTest, EmptyNamesAndDescriptionsAddNothing) {
  kml::Node document = session->DocumentNode();
  EXPECT_EQ(session->AddName(document, ""), S_FALSE);
  EXPECT_EQ(session->AddDescription(document, ""), S_FALSE);
  // Both characters are controls XML cannot hold, so cleaning leaves an empty text. The test for
  // emptiness therefore has to come after the cleaning, not before it.
  EXPECT_EQ(session->AddName(document, "\x01\x02"), S_FALSE) << "nothing left once cleaned";
  EXPECT_EQ(session->AddName(document, "N"), S_OK);
  EXPECT_EQ(session->Document()->Serialize().find("<description>"), std::string::npos);
}

TEST_F(SessionTest, TextsHoldingTheEndOfACdataSectionReadBackUnchanged) {
  kml::Node document = session->DocumentNode();
  // The name holds the section's end mark twice, once in the middle and once as its last
  // characters. Written as it stands into a single CDATA section, the first mark would close that
  // section early.
  ASSERT_EQ(session->AddName(document, "a]]>b]]>"), S_OK);
  ASSERT_EQ(session->AddDescription(document, "x<y> & \"z\"\r\n"), S_OK);
  kml::NodePtr placemark = session->Document()->NewElement("Placemark");
  // The style is given a full path, but the href must carry the file name alone, so that the KML
  // finds the icon beside itself wherever the folder is moved.
  ASSERT_EQ(session->AddIconStyle(placemark.get(), "/some/folder/7.png"), S_OK);
  kml::Tree::Append(document, std::move(placemark));
  const std::string text = Written();
  EXPECT_NE(text.find("<href>7.png</href>"), std::string::npos);
  // lxml, an outside reader, gets the texts back.
  int status = 0;
  // Python's repr prints each text in quotes on a line of its own with control characters as
  // escapes, so a changed line end shows up in the comparison.
  const std::string read = RunCommand(
      "/usr/bin/python3 -c \"import sys; from lxml import etree\n"
      "ns = {'k': 'http://earth.google.com/kml/2.1'}\n"
      "t = etree.parse(sys.argv[1])\n"
      "print(repr(t.findtext('k:Document/k:name', namespaces=ns)))\n"
      "print(repr(t.findtext('k:Document/k:description', namespaces=ns)))\" " +
          Quoted(session->OutputPath()),
      &status);
  ASSERT_EQ(status, 0) << read << " (python3-lxml judges the text)";
  // XML reads a CR LF as LF.
  EXPECT_EQ(read, "'a]]>b]]>'\n'x<y> & \"z\"\\n'\n");
}

TEST_F(SessionTest, ProgressPassesThroughTheRangeInForce) {
  // No range has been set yet, so the value passes unchanged.
  session->ReportProgress(7);
  EXPECT_EQ(session->ReportedProgress(), 7);
  session->SetProgressRange(10, 20);
  // Setting a range reports its lower end at once, before any step inside it.
  EXPECT_EQ(session->ReportedProgress(), 10);
  session->ReportProgress(10);
  // Inside a range the value is a percentage of its width: 10 + 10 * 10 / 100 = 11.
  EXPECT_EQ(session->ReportedProgress(), 11);
  session->ReportProgress(15);
  // 15 percent of the width of 10 is 1.5, and the fraction is dropped: 10 + 1 = 11.
  EXPECT_EQ(session->ReportedProgress(), 11);
  session->SetProgressRange(70, 80);
  session->ReportProgress(90);
  // 70 + 90 * 10 / 100 = 79. Only 100 reaches the upper end, 80.
  EXPECT_EQ(session->ReportedProgress(), 79);
  session->ReportProgress(100);
  EXPECT_EQ(session->ReportedProgress(), 80);
}

TEST_F(SessionTest, AltitudeElementsFollowTheWritersExtrudeWish) {
  // The defaults: absolute, extruded where the writer asks.
  for (bool extrude : {true, false}) {
    kml::NodePtr placemark = session->Document()->NewElement("Placemark");
    kml::NodePtr point = session->Document()->NewElement("Point");
    ASSERT_EQ(session->AddAltitudeMode(point.get(), extrude), S_OK);
    // The coordinates are added last because the schema fixes the order inside Point, and
    // Written() checks the file against it.
    ASSERT_EQ(session->AddTextElement(point.get(), "coordinates", "1,2,3"), S_OK);
    kml::Tree::Append(placemark.get(), std::move(point));
    kml::Tree::Append(session->DocumentNode(), std::move(placemark));
  }
  const std::string text = Written();
  EXPECT_NE(text.find("<Point><extrude>1</extrude><altitudeMode>absolute</altitudeMode><coordinates>"), std::string::npos);
  // Without the wish there must be no extrude element at all, not one holding 0. The match starts
  // at the Point tag to prove that.
  EXPECT_NE(text.find("<Point><altitudeMode>absolute</altitudeMode><coordinates>"), std::string::npos);
}

TEST(KmlPaths, IconsGoBesideTheFileAndABareNameMeansTheCurrentFolder) {
  EXPECT_EQ(kml::FolderOfPath("/a/b/c.kml"), "/a/b");
  // The folder is "." and not empty, since an empty folder joined to a name with a slash would
  // point at the root.
  EXPECT_EQ(kml::FolderOfPath("c.kml"), ".");
  // The root keeps its slash. Cutting at the last separator alone would leave an empty text.
  EXPECT_EQ(kml::FolderOfPath("/c.kml"), "/");
  EXPECT_EQ(kml::FolderOfPath("C:\\Jobs\\x.kml"), "C:\\Jobs");
  EXPECT_EQ(kml::FileNamePart("/a/b/7.png"), "7.png");
  EXPECT_EQ(kml::FileNamePart("7.png"), "7.png");
}

TEST(KmlEncoders, ThePngEncoderIsFoundByItsMimeTypeOnly) {
  CLSID clsid{};
  // The encoder list belongs to GDI+, so before startup the lookup finds nothing and says so with
  // S_FALSE, not with an error.
  EXPECT_EQ(TKmlExportSession::GetEncoderClsid("image/png", &clsid), S_FALSE) << "GDI+ not started";
  uintptr_t token = 0;
  const Gdiplus::GdiplusStartupInput input;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  EXPECT_EQ(TKmlExportSession::GetEncoderClsid("image/png", &clsid), S_OK);
  EXPECT_EQ(clsid, Gdiplus::kPngEncoderClsid);
  // The comparison is case-sensitive: the same type in capitals is not found.
  EXPECT_EQ(TKmlExportSession::GetEncoderClsid("image/PNG", &clsid), S_FALSE);
  EXPECT_EQ(TKmlExportSession::GetEncoderClsid("image/gif", &clsid), S_FALSE);
  // The switch is set through a free function and not through an object of this test, so it must
  // be turned on again below for the tests that run after this one.
  kvgdi::SetPngEncoderInstalled(false);
  EXPECT_EQ(TKmlExportSession::GetEncoderClsid("image/png", &clsid), S_FALSE);
  kvgdi::SetPngEncoderInstalled(true);
  Gdiplus::GdiplusShutdown(token);
}

TEST_F(SessionTest, AStopBeforeTheWriterEndsTheRunWithoutAFile) {
  auto run = ComPtr<CComObject<PlainSession>>(new CComObject<PlainSession>());
  TFilterSessionArgs args;
  args.file_name = folder.File("stopped.kml");
  args.environment = Obj(1);
  run->SetFilterArguments(args);
  // The stop is asked for before the run begins and must survive into it. It is no error: the run
  // returns S_OK, but the writer is not called and no file appears.
  run->Stop();
  EXPECT_EQ(run->RunExport(), S_OK);
  EXPECT_EQ(run->writes, 0);
  EXPECT_FALSE(std::filesystem::exists(folder.File("stopped.kml")));
  // The run still reports its steps 1 to 7, which come before the writer's turn.
  EXPECT_EQ(run->progress, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SessionTest, AnEnvironmentWithoutTheJobFailsTheRun) {
  auto run = ComPtr<CComObject<PlainSession>>(new CComObject<PlainSession>());
  TFilterSessionArgs args;
  // The environment is left unset, so the run has no job to export and must fail before the writer
  // is called.
  args.file_name = folder.File("none.kml");
  run->SetFilterArguments(args);
  EXPECT_TRUE(FAILED(run->RunExport()));
  EXPECT_EQ(run->writes, 0);
  EXPECT_FALSE(std::filesystem::exists(folder.File("none.kml")));
}

// What the literal texts would be, each refused by the schema; the writers'
// forms beside them are accepted.
TEST(KmlSchema, TheSchemaRefusesWhatTheWritersAvoid) {
  TempFolder folder;
  const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><kml xmlns="http://earth.google.com/kml/2.1"><Document>)";
  const std::string tail = "</Document></kml>";
  // The two texts of a pair differ in one point: no # before a colour, the schema's element order,
  // an id that starts with a letter and occurs once, and no empty MultiGeometry. A refusal can so
  // be put down to that point.
  const struct {
    const char* refused;
    const char* accepted;
  } cases[] = {
      {"<Style><LineStyle><color>#FF0000FF</color></LineStyle></Style>",
       "<Style><LineStyle><color>FF0000FF</color></LineStyle></Style>"},
      {"<Placemark><name>r</name><description>d</description><visibility>0</visibility></Placemark>",
       "<Placemark><name>r</name><visibility>0</visibility><description>d</description></Placemark>"},
      {"<Style><PolyStyle><fill>0</fill></PolyStyle><LineStyle><color>FF0000FF</color></LineStyle></Style>",
       "<Style><LineStyle><color>FF0000FF</color></LineStyle><PolyStyle><fill>0</fill></PolyStyle></Style>"},
      {"<Placemark><Style/><Point><coordinates>1,2,3</coordinates></Point><TimeStamp><when>2006-03-05T14:06:55Z</when></TimeStamp></Placemark>",
       "<Placemark><TimeStamp><when>2006-03-05T14:06:55Z</when></TimeStamp><Style/><Point><coordinates>1,2,3</coordinates></Point></Placemark>"},
      {"<Style id=\"255_2\"/>", "<Style id=\"contour_255_2\"/>"},
      {"<Style id=\"contour_255_2\"/><Style id=\"contour_255_2\"/>", "<Style id=\"contour_255_2\"/><Style id=\"contour_255_2_2\"/>"},
      {"<Placemark><MultiGeometry></MultiGeometry></Placemark>", "<Placemark></Placemark>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string refused = folder.File("refused" + std::to_string(n) + ".kml");
    // The counter moves on only here, after the refused name has used it, so both files of a pair
    // carry the same number.
    const std::string accepted = folder.File("accepted" + std::to_string(n++) + ".kml");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the schema check reads it.
    std::ofstream(refused) << head << c.refused << tail;
    std::ofstream(accepted) << head << c.accepted << tail;
    EXPECT_FALSE(SchemaAccepts(refused)) << c.refused;
    EXPECT_TRUE(SchemaAccepts(accepted)) << c.accepted;
  }
}

}  // namespace
