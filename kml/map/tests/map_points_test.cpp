// The "Points" folder and the document around it.
#include <cmath>
#include <limits>

#include "kml/map/tests/map_writer_support.h"

namespace {

using namespace kml_map_test;

// Checks how a job's points and the document heading come out in the exported KML. The fixture
// loads the job below and gives four of its six points a complete finite position; a test then
// sets options or alters the job, runs Export and searches `text`, which the base class fills
// after a run that answers S_OK. Options collect in `storage` and reach the session inside Export,
// so they have to be set before it. Tests that export more than once make a new session for each
// run.
const char kPointsJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">C:\Jobs\Site 4.kvp</p></obj>
  <obj class="Point" h="2"><p id="1">CP1</p><p id="16">new</p><ref id="50" h="1"/></obj>
  <obj class="PointCode" h="20"><p id="1">CP</p><ref id="48" h="2"/></obj>
  <obj class="Point" h="3"><p id="1">W</p><p id="16">west corner</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">K1</p><p id="14">2048</p><ref id="50" h="1"/></obj>
  <obj class="PointCode" h="21"><p id="1">K</p><ref id="48" h="4"/></obj>
  <obj class="Point" h="5"><p id="1">NOPOS</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="6"><p id="1">NAN</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="7"><p id="1">A&lt;B</p><p id="16">x &lt; y &amp; ]]&gt; z</p><ref id="50" h="1"/></obj>
</objects>
)";

struct MapPointsTest : MapWriterTest {
  MapPointsTest() {
    Load(kPointsJob);
    // Latitude comes before longitude here, while KML writes longitude first. Handle 5 gets no
    // call at all and handle 6 is finite but for its height, so both ways of lacking a usable
    // position are present.
    Place(2, 35.1608750388, 139.61383725278, 12.5);
    Place(3, 35.0, 139.0, 1.0);
    Place(4, 35.5, 139.5, 2.0);
    Place(6, 35.0, 139.0, std::numeric_limits<double>::quiet_NaN());
    Place(7, 34.0, 138.0, 3.0);
  }
  // The placemark of the point with that name (the first placemark after it).
  std::string PlacemarkOf(const std::string& name) const {
    // Searches for the name with its whole CDATA wrapping, so that a name cannot match inside a
    // longer one, then goes back to the placemark's opening tag. A point written without its name
    // gives the same answer as a point left out.
    const size_t at = text.find("<name><![CDATA[" + name + "]]></name>");
    if (at == std::string::npos) return "<none>";
    const size_t start = text.rfind("<Placemark>", at);
    return text.substr(start, text.find("</Placemark>", at) - start);
  }
};

TEST_F(MapPointsTest, DocumentIsNamedAfterTheJobFileTitle) {
  ASSERT_EQ(Export(), S_OK);
  EXPECT_NE(text.find("<Document><name><![CDATA[Korvel Tools Map View (Site 4)]]></name>"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<description><![CDATA[Exported data from Korvel Tools Map View]]></description>"),
            std::string::npos);
  EXPECT_NE(text.find("xmlns=\"http://earth.google.com/kml/2.1\""), std::string::npos);
}

TEST_F(MapPointsTest, PointsWithoutACompleteFinitePositionAreLeftOut) {
  ASSERT_EQ(Export(), S_OK);
  EXPECT_EQ(Count("<Placemark>"), 4u);
  EXPECT_EQ(PlacemarkOf("NOPOS"), "<none>");
  EXPECT_EQ(PlacemarkOf("NAN"), "<none>");
  EXPECT_EQ(text.find("nan"), std::string::npos);
  // Six decimals, longitude first: 139.61383725278 becomes 139.613837 and 35.1608750388 becomes
  // 35.160875.
  EXPECT_NE(PlacemarkOf("CP1").find("<coordinates>139.613837,35.160875,12.500000</coordinates>"),
            std::string::npos)
      << PlacemarkOf("CP1");
}

TEST_F(MapPointsTest, DescriptionsFollowTheShowFlagsOfTheirKind) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, bool>> options;
    const char* point;
    const char* description;  // null: none
    bool named;
  };
  // A flag that a row does not name is absent from the storage and counts as shown. K1 holds 2048,
  // which is 0x800, in property 14, so the kinematic height flag takes its height away and leaves
  // the code.
  const Case cases[] = {
      {"code, height and comment", {}, "CP1", "Height: 12.500000 / Code: CP\r\nComment: new", true},
      {"an empty code shows the height alone", {}, "W", "Height: 1.000000\r\nComment: west corner", true},
      {"only the comment, without a leading line break",
       {{"Export KML\\CAD\\Show static point code", false}, {"Export KML\\CAD\\Show static point height", false}},
       "W", "Comment: west corner", true},
      {"only the code", {{"Export KML\\CAD\\Show static point height", false}}, "CP1",
       "Code: CP\r\nComment: new", true},
      {"the kinematic flags for a point of kind 0x800",
       {{"Export KML\\CAD\\Show kinematic point height", false}}, "K1", "Code: K", true},
      {"static names off leave kinematic names",
       {{"Export KML\\MAP\\Show static point name", false}}, "K1", "Height: 2.000000 / Code: K", true},
  };
  for (const Case& c : cases) {
    // Drops the options of the case before. Store makes a new storage at the first Option call; a
    // row without options hands the session a null one.
    storage = nullptr;
    for (const auto& [key, value] : c.options) Option(key, value);
    UseSession<TTestMapSession>();
    ASSERT_EQ(Export(), S_OK) << c.what;
    const std::string placemark = PlacemarkOf(c.point);
    ASSERT_NE(placemark, "<none>") << c.what;
    const std::string description = c.description == nullptr
                                        ? std::string("<none>")
                                        : std::string("<description><![CDATA[") + c.description + "]]>";
    // The expected text carries the opening and the closing CDATA mark, so the whole description
    // has to match and a stray leading line break would fail.
    EXPECT_NE(placemark.find(description), std::string::npos) << c.what << "\n" << placemark;
  }
}

TEST_F(MapPointsTest, StaticNamesOffLeaveStaticPointsUnnamed) {
  Option("Export KML\\MAP\\Show static point name", false);
  ASSERT_EQ(Export(), S_OK);
  // With the flag off the name element is gone, so the lookup by name finds nothing for CP1.
  EXPECT_EQ(PlacemarkOf("CP1"), "<none>");
  EXPECT_NE(PlacemarkOf("K1"), "<none>");
}

TEST_F(MapPointsTest, JobTextsAreEscapedInDescriptionsAndSurviveACdataEnd) {
  ASSERT_EQ(Export(), S_OK);
  // Names stay plain; the comment is HTML-escaped, and "]]>" reads back.
  EXPECT_NE(text.find("<name><![CDATA[A<B]]></name>"), std::string::npos) << text;
  // The fourth placemark is the point of handle 7, after handles 2, 3 and 4. local-name() is
  // needed because the elements stand in KML's default namespace. The CR LF in the description
  // reads back as one LF, since XML parsers normalise line ends, and xmllint adds the last LF.
  const std::string read = RunCommand("xmllint --xpath 'string(//*[local-name()=\"Placemark\"][4]/*[local-name()="
                                      "\"description\"])' '" + path + "'");
  EXPECT_EQ(read, "Height: 3.000000\nComment: x &lt; y &amp; ]]&gt; z\n");
}

TEST_F(MapPointsTest, AltitudeModesFollowTheOptions) {
  struct Case {
    const char* what;
    int32_t mode;  // -1: no key
    int extend;    // -1: no key
    const char* geometry;
  };
  // Each geometry text runs without a gap from the Point tag to the coordinates, so a row that
  // names no extrude or altitudeMode also proves their absence. Mode 7 gives neither, even with
  // extrusion asked for.
  const Case cases[] = {
      {"no keys: absolute, extruded", -1, -1,
       "<Point><extrude>1</extrude><altitudeMode>absolute</altitudeMode><coordinates>"},
      {"clamped to ground", 0, -1, "<Point><coordinates>"},
      {"absolute without extrusion", 1, 0, "<Point><altitudeMode>absolute</altitudeMode><coordinates>"},
      {"any other stored mode is clamped", 7, 1, "<Point><coordinates>"},
  };
  for (const Case& c : cases) {
    storage = nullptr;
    if (c.mode >= 0) Option("Export KML\\Alt Mode", c.mode);
    // The comparison turns the int into a bool and so picks the Option overload that stores an
    // unsigned value; the mode above is stored as signed.
    if (c.extend >= 0) Option("Export KML\\Extend To Ground", c.extend != 0);
    UseSession<TTestMapSession>();
    ASSERT_EQ(Export(), S_OK) << c.what;
    EXPECT_EQ(Count(c.geometry), 4u) << c.what << "\n" << text;
  }
}

TEST_F(MapPointsTest, PointsOfOneImageShareOneIconFileBesideTheKml) {
  ASSERT_EQ(Export(), S_OK);
  EXPECT_EQ(Count("<href>point"), 4u);
  const std::string ordinary = Between("<href>", "</href>", text.find("<name><![CDATA[CP1]]>"));
  const std::string kinematic = Between("<href>", "</href>", text.find("<name><![CDATA[K1]]>"));
  EXPECT_EQ(Between("<href>", "</href>", text.find("<name><![CDATA[W]]>")), ordinary);
  EXPECT_NE(kinematic, ordinary) << "a kinematic point has a picture of its own";
  for (const std::string& icon : {ordinary, kinematic}) {
    ASSERT_EQ(icon.rfind("point", 0), 0u) << icon;
    const std::string file = folder + "/" + icon;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    int status = 0;
    const std::string check = RunCommand("pngcheck -v '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("16 x 16 image, 32-bit RGB+alpha"), std::string::npos) << check;
    // GDAL reads four bands: the corner is transparent, some pixel is not.
    const std::string alpha = RunCommand(
        "/usr/bin/python3 -c \"from osgeo import gdal; d = gdal.Open('" + file +
        "'); a = d.GetRasterBand(4).ReadAsArray(); print(d.RasterCount, a[0][0], a.max())\"");
    EXPECT_EQ(alpha, "4 0 255\n") << file;
  }
}

TEST_F(MapPointsTest, ProgressRunsThroughTheFolderRangesToTheLastOne) {
  ASSERT_EQ(Export(), S_OK);
  const std::vector<uint16_t>& p = session->progress;
  ASSERT_GE(p.size(), 4u);
  EXPECT_EQ(p[0], 10);  // the range 10-20 starts
  // 10 % of the range 10-20 is 11; 15 % would be 11.5 and is reported as 11.
  EXPECT_EQ(p[1], 11);  // 10 % of it
  EXPECT_EQ(p[2], 11);  // 15 %
  EXPECT_EQ(p[3], 30);  // the points' range
  EXPECT_EQ(p.back(), 79);  // 90 through the vectors' range 70-80
}

TEST_F(MapPointsTest, AStopBetweenFoldersWritesNoFile) {
  struct TStopping : TTestMapSession {
    void ProgressReported(uint16_t value) override {
      TTestMapSession::ProgressReported(value);
      // Stop is called from inside the report, while WriteContent is still running. The run then
      // answers S_FALSE, which is a success code, so the test compares the exact value instead of
      // using FAILED.
      if (value == 40) Stop();  // the tracks' range begins
    }
  };
  UseSession<TStopping>();
  EXPECT_EQ(Export(), S_FALSE);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(MapPointsTest, AFileThatCannotBeWrittenFailsTheRunAndLeavesNoHalfFile) {
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"a folder that does not exist", "missing/map.kml"},
      {"a name far beyond any file system's limit", std::string(5000, 'n') + ".kml"},
  };
  for (const Case& c : cases) {
    UseSession<TTestMapSession>();
    EXPECT_TRUE(FAILED(Export(c.name))) << c.what;
    std::error_code too_long;
    // The error_code overload answers false where the plain one would throw for the 5000 character
    // name.
    EXPECT_FALSE(std::filesystem::exists(path, too_long)) << c.what;
    // Nothing of the attempt is left in the folder but icons.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.path().extension(), ".png") << c.what << ": " << entry.path();
  }
}

TEST_F(MapPointsTest, ControlCharactersAndBrokenUtf8InNamesAreDropped) {
  // The literal is split because E is a hex digit and would be read as part of the escape \x01.
  // Byte 01 is not allowed in XML 1.0, and ED A0 80 encodes the surrogate D800, which valid UTF-8
  // cannot hold; dropping both leaves WEST.
  Set(3, 1, TStoredBinValue::Text("W\x01" "E\xED\xA0\x80" "ST"));
  ASSERT_EQ(Export(), S_OK);
  EXPECT_NE(text.find("<name><![CDATA[WEST]]></name>"), std::string::npos) << text;
}

TEST_F(MapPointsTest, AJobWithoutMapDataGivesOnlyTheDocumentNameAndDescription) {
  // The constructor has already loaded the points job, which has to go before handle 1 can be the
  // project of the new one.
  fixture.DestroyAll();
  Load(R"(<objects><obj class="Project" h="1"><p id="1">Site</p></obj></objects>)");
  ASSERT_EQ(Export(), S_OK);
  EXPECT_EQ(Count("<Folder>"), 0u);
  EXPECT_NE(text.find("Korvel Tools Map View (Site)"), std::string::npos);
}

}  // namespace
