// The survey folders of the map view: tracks with their track points,
// reference lines, level runs and vectors, on small host fixtures.
#include <sstream>

#include "kml/map/tests/map_writer_support.h"

namespace {

using namespace kml_map_test;

// Checks the lines drawn from a job: tracks, level runs, reference lines and vectors. The fixture
// loads one job with an example of each, places its five points on a regular slope and fills the
// track's states and times; a test changes single properties, exports and cuts the folder it needs
// out of the written text. Changes to the job last until the end of a test, so later exports in
// the same test see them, and each further export gets a session of its own.
const char kSurveyJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/survey.kvp</p></obj>
  <obj class="Point" h="2"><p id="1">P1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="3"><p id="1">P2</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">P3</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="5"><p id="1">P4</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="6"><p id="1">P5</p><ref id="50" h="1"/></obj>
  <obj class="KinematicObservation" h="10"><p id="1">Run A</p><p id="16">walk</p><p id="99">1</p><ref id="50" h="1"/></obj>
  <obj class="KinematicEpoch" h="20"><p id="3">1</p><ref id="2" h="2"/><ref id="61" h="10"/></obj>
  <obj class="KinematicEpoch" h="21"><p id="3">2</p><ref id="2" h="3"/><ref id="61" h="10"/></obj>
  <obj class="KinematicEpoch" h="22"><p id="3">3</p><ref id="2" h="4"/><ref id="61" h="10"/></obj>
  <obj class="KinematicEpoch" h="23"><p id="3">4</p><ref id="2" h="5"/><ref id="61" h="10"/></obj>
  <obj class="KinematicEpoch" h="24"><p id="3">5</p><ref id="2" h="6"/><ref id="61" h="10"/></obj>
  <obj class="AutoTopoObservation" h="30"><p id="58">0</p><ref id="57" h="10"/></obj>
  <obj class="AutoTopoObservation" h="31"><p id="58">1</p><ref id="57" h="10"/></obj>
  <obj class="AutoTopoObservation" h="32"><p id="58">2</p><ref id="57" h="10"/></obj>
  <obj class="AutoTopoObservation" h="33"><p id="58">3</p><ref id="57" h="10"/></obj>
  <obj class="AutoTopoObservation" h="34"><p id="58">4</p><ref id="57" h="10"/></obj>
  <obj class="LevelRun" h="40"><p id="1">Run 1</p><p id="16">BM1 to BM2</p><p id="99">1</p><ref id="50" h="1"/></obj>
  <obj class="LevelObservation" h="41"><p id="63">1</p><ref id="2" h="2"/><ref id="23" h="40"/></obj>
  <obj class="LevelObservation" h="42"><p id="63">4</p><ref id="2" h="3"/><ref id="23" h="40"/></obj>
  <obj class="LevelObservation" h="43"><p id="63">8</p><ref id="2" h="4"/><ref id="23" h="40"/></obj>
  <obj class="LevelObservation" h="44"><p id="63">2</p><ref id="2" h="5"/><ref id="23" h="40"/></obj>
  <obj class="LevelRun" h="45"><p id="1">Side shots</p><ref id="50" h="1"/></obj>
  <obj class="LevelObservation" h="46"><p id="63">4</p><ref id="2" h="2"/><ref id="23" h="45"/></obj>
  <obj class="LevelObservation" h="47"><p id="63">8</p><ref id="2" h="3"/><ref id="23" h="45"/></obj>
  <obj class="TapeRefLine" h="50"><p id="1">Wall</p><p id="16">north wall</p><ref id="50" h="1"/></obj>
  <obj class="TapeObservation" h="51"><ref id="2" h="2"/><ref id="23" h="50"/></obj>
  <obj class="TapeObservation" h="52"><ref id="2" h="3"/><ref id="23" h="50"/></obj>
  <obj class="GpsObservation" h="60"><p id="1">V12</p><p id="60">1</p><ref id="3" h="2"/><ref id="4" h="3"/><ref id="50" h="1"/></obj>
  <obj class="GpsObservation" h="61"><p id="1">V21</p><p id="60">1</p><ref id="3" h="3"/><ref id="4" h="2"/><ref id="50" h="1"/></obj>
  <obj class="GpsObservation" h="62"><p id="1">V12b</p><p id="16">second</p><p id="60">0</p><ref id="3" h="2"/><ref id="4" h="3"/><ref id="50" h="1"/></obj>
  <obj class="GpsObservation" h="63"><p id="1">K</p><p id="46">5</p><p id="60">1</p><ref id="3" h="2"/><ref id="4" h="4"/><ref id="50" h="1"/></obj>
  <obj class="GpsObservation" h="64"><p id="1">Half</p><p id="60">1</p><ref id="3" h="2"/><ref id="50" h="1"/></obj>
  <obj class="TsOccupation" h="70"><ref id="2" h="2"/><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="71"><p id="16">backsight to P3</p><ref id="2" h="4"/><ref id="23" h="70"/><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="72"><p id="16">shot</p><p id="116">1</p><ref id="2" h="5"/><ref id="23" h="70"/><ref id="50" h="1"/></obj>
</objects>
)";

// The expected time texts derive from this moment. Descriptions show it unchanged, while time
// stamps show it in UTC, 14 seconds earlier.
const TGPSTime kStart(2006, 3, 5, 14, 7, 9);

struct MapSurveyTest : MapWriterTest {
  MapSurveyTest() {
    Load(kSurveyJob);
    // The position follows from the handle: handle 3 (P2) lies at 35.003, 139.003, 13.0 and handle
    // 4 (P3) at 35.004, 139.004, 14.0. Some tests below rely on these numbers.
    for (uint32_t h = 2; h <= 6; ++h) Place(h, 35.0 + 0.001 * h, 139.0 + 0.001 * h, 10.0 + h);
    SetTrack({1, 1, 0, 1, 1});
  }
  // Writes one entry per state into three parallel arrays of the track: the state in property 60,
  // the start in 7 and the length in 8, which have to agree by index. Starts are 10 seconds apart
  // and each entry lasts 10 seconds. Entries beyond the given list are not cleared, so a shorter
  // list would leave old ones behind.
  void SetTrack(const std::vector<uint16_t>& states) {
    for (size_t i = 0; i < states.size(); ++i) {
      const auto index = static_cast<int32_t>(i);
      Set(10, 60, TStoredBinValue::Of(kBinUnsigned, states[i]), index);
      Set(10, 7, TimeNS(TGPSTimeNS(kStart.Seconds() + 10 * static_cast<uint32_t>(i), 0)), index);
      Set(10, 8, TimeNS(TGPSTimeNS(10, 0)), index);
    }
  }
  // The text of the first element `name` inside the folder named `folder`.
  std::string Folder(const std::string& folder) const {
    const size_t at = text.find("<Folder><name><![CDATA[" + folder + "]]></name>");
    if (at == std::string::npos) return "<none>";
    // Folders nest: find the matching end.
    size_t depth = 0, pos = at;
    // Walks from tag to tag, going one level down at an opening tag that comes before the next end
    // tag and one level up at an end tag. The end tag met at depth 0 belongs to the folder
    // searched for; the 9 is the length of that tag, which is kept in the result.
    while (pos < text.size()) {
      const size_t open = text.find("<Folder>", pos + 1);
      const size_t close = text.find("</Folder>", pos + 1);
      if (open != std::string::npos && open < close) {
        ++depth;
        pos = open;
      } else {
        if (depth == 0) return text.substr(at, close + 9 - at);
        --depth;
        pos = close;
      }
    }
    return "<none>";
  }
  static size_t CountIn(const std::string& haystack, const std::string& what) {
    size_t n = 0;
    for (size_t at = haystack.find(what); at != std::string::npos; at = haystack.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(MapSurveyTest, ATrackIsDrawnInPiecesOfOneColourWithTimeStampedPointsInUtc) {
  ASSERT_EQ(Export(), S_OK);
  const std::string track = Folder("Run A");
  ASSERT_NE(track, "<none>") << text;
  // The end is the last entry's start plus its length: the fifth starts 40 seconds after 14:07:09,
  // at 14:07:49, and lasts 10 seconds, which gives 14:07:59.
  EXPECT_NE(track.find("<description><![CDATA[Start time: 2006-03-05 14:07:09 End Time: 2006-03-05 14:07:59\r\n"
                       "Comment: walk]]></description>"),
            std::string::npos)
      << track;
  // Solved, solved | unsolved starts the next piece with the last two.
  EXPECT_EQ(CountIn(track, "<LineString>"), 2u);
  // KML colours run alpha, blue, green, red, so this is a partly transparent green. Both pieces
  // have it because the lone unsolved vertex joins the two solved ones after it instead of making
  // a grey piece.
  EXPECT_EQ(CountIn(track, "<color>8800FF00</color>"), 2u);
  EXPECT_EQ(CountIn(track, "<LineString><altitudeMode>absolute</altitudeMode><coordinates>"), 2u)
      << "pieces are never extruded";
  const std::string points = Folder("Track's points");
  EXPECT_EQ(CountIn(points, "<Placemark>"), 5u);
  // GPS time less the 14 leap seconds of 2006, in the schema's order.
  EXPECT_NE(points.find("<Placemark><TimeStamp><when>2006-03-05T14:06:55Z</when></TimeStamp><Style><IconStyle>"),
            std::string::npos)
      << points;
  EXPECT_NE(points.find("<href>ray"), std::string::npos);
  // No options are set, so the points are extruded by default although the track's lines are not.
  EXPECT_EQ(CountIn(points, "<Point><extrude>1</extrude>"), 5u);
}

TEST_F(MapSurveyTest, AnEpochOfStateF5IsNeitherVertexNorTrackPoint) {
  // The default list with 0xF5 in place of the unsolved state. With the third epoch gone the four
  // solved ones follow each other, so a single piece is left.
  SetTrack({1, 1, 0xF5, 1, 1});
  ASSERT_EQ(Export(), S_OK);
  const std::string track = Folder("Run A");
  EXPECT_EQ(CountIn(track, "<LineString>"), 1u);
  EXPECT_EQ(CountIn(Folder("Track's points"), "<Placemark>"), 4u);
  EXPECT_EQ(track.find("35.004000"), std::string::npos) << "P3 is the skipped epoch's point";
}

TEST_F(MapSurveyTest, ATrackWithoutTimesDescribesItselfByItsComment) {
  // Takes the start times away from the whole track. Without a time span the description is the
  // bare comment, with no "Comment:" label in front.
  ASSERT_EQ(Obj(10)->SetEmpty(7, -1, 0, nullptr), S_OK);
  ASSERT_EQ(Export(), S_OK);
  EXPECT_NE(Folder("Run A").find("<description><![CDATA[walk]]></description>"), std::string::npos);
  EXPECT_EQ(CountIn(Folder("Track's points"), "<Placemark>"), 0u) << "rays without time get no point";
}

TEST_F(MapSurveyTest, ALevelRunIsDrawnThroughItsBacksightsAndForesightsOnly) {
  ASSERT_EQ(Export(), S_OK);
  // Run 1 has the readings 1, 4, 8 and 2 in property 63. Those with 1 and 2 give the two vertices,
  // at P1 and P4. The run "Side shots" has only 4 and 8, so it has no vertex and gets no
  // placemark.
  const std::string runs = Folder("DLStations");
  EXPECT_EQ(CountIn(runs, "<Placemark>"), 1u) << "a run of readings 4 and 8 only is left out";
  EXPECT_NE(runs.find("<name><![CDATA[Run 1]]></name><description><![CDATA[BM1 to BM2]]></description>"),
            std::string::npos)
      << runs;
  EXPECT_NE(runs.find("<color>FF007F00</color>"), std::string::npos);
  // libxml2 writes each vertex's CR as a character reference.
  EXPECT_EQ(CountIn(runs, "&#13;\n"), 2u) << "two vertices";
}

// A station whose point cannot be read ends the export with that code,
// rather than leaving a level run with a gap nobody sees. The station is
// of a class derived from the level observation whose property 2 is a
// plain text (a module's reading kind, say), so reading it as an object
// fails.
TEST_F(MapSurveyTest, AStationWhosePointCannotBeReadEndsTheExportWithThatCode) {
  // Static because the factory, which stays alive for the whole process, is given the address of
  // this row.
  static const HostClassRow row{"TextStationReading", "TextStationReading",
                                MakeGuid("3e8d5a60-7c14-4b29-a3f1-6d20c9b4e8e1"), {"LevelObservation"},
                                {Val(2, "Point", HostValueType::kText)}};
  // A static initialiser runs once per process, so the class is not registered a second time when
  // the test is repeated in the same run.
  static const bool registered = [] {
    // Kept for the process, as the host keeps its own factories.
    static TComObject<THostClassFactory>* factory = nullptr;
    if (FAILED(TComObject<THostClassFactory>::Create(&factory, &row))) return false;
    return SUCCEEDED(factory->Build({FindHostFactory("LevelObservation")}));
  }();
  ASSERT_TRUE(registered);
  ComPtr<IPropertyObject> reading;
  ASSERT_EQ(KVCoGetNewObj(row.clsid, env.Get(), &reading), S_OK);
  fixture.Adopt(reading.Get());
  ComPtr<IPropertyObject> unread;
  // Reads the point directly first to learn the exact failure code, which the export is then
  // expected to pass on unchanged.
  const HRESULT read = reading->get_Object(2, &unread, 0);
  ASSERT_TRUE(FAILED(read));
  // Reading 2 is one of the two kinds a level run is drawn through, so the export needs this
  // station's point. The reference 23 to handle 40 then makes it a station of Run 1.
  ASSERT_EQ(reading->set_Value(63, TStoredBinValue::Of(kBinUnsigned, uint8_t{2}), 0, 0, nullptr), S_OK);
  ASSERT_EQ(reading->set_Object(23, Obj(40), 0, nullptr, -1), S_OK);
  EXPECT_EQ(Export(), read);
}

TEST_F(MapSurveyTest, ALevelRunWithATimeShowsIt) {
  Set(40, 13, Time(kStart));
  Set(40, 99, TStoredBinValue::Of(kBinUnsigned, false));
  // With the comment emptied the description is the time alone, without a line break or a
  // "Comment:" label after it.
  Set(40, 16, TStoredBinValue::Text(""));
  ASSERT_EQ(Export(), S_OK);
  const std::string runs = Folder("DLStations");
  EXPECT_NE(runs.find("<description><![CDATA[Time: 2006-03-05 14:07:09]]></description>"), std::string::npos) << runs;
  EXPECT_NE(runs.find("<color>FF339933</color>"), std::string::npos) << "dimmed when 99 is false";
}

TEST_F(MapSurveyTest, AReferenceLineTakesTheTimesOfItsFirstAndLastTapeObservation) {
  ASSERT_EQ(Export(), S_OK);
  EXPECT_NE(Folder("TapeMeasRefLines").find("<description><![CDATA[north wall]]></description>"), std::string::npos);
  EXPECT_NE(Folder("TapeMeasRefLines").find("<color>FFFF00FF</color>"), std::string::npos)
      << "LtMagenta: a new line starts enabled";
  // The job's line has no property 99 and is drawn as enabled; an explicit 0 dims it. The value
  // stays 0 for the third export below, which looks at the description only.
  Set(50, 99, TStoredBinValue::Of(kBinUnsigned, uint8_t{0}));
  UseSession<TTestMapSession>();
  ASSERT_EQ(Export(), S_OK);
  EXPECT_NE(Folder("TapeMeasRefLines").find("<color>FFFF33FF</color>"), std::string::npos)
      << "LtMagenta dimmed: 99 is 0";
  Set(51, 13, Time(kStart));
  // 60 seconds after the start gives the 14:08:09 expected below. The label here is "End time:",
  // while a track writes "End Time:", so the two texts cannot share one format.
  Set(52, 13, Time(TGPSTime(kStart.Seconds() + 60)));
  UseSession<TTestMapSession>();
  ASSERT_EQ(Export(), S_OK);
  EXPECT_NE(Folder("TapeMeasRefLines")
                .find("<description><![CDATA[Start time: 2006-03-05 14:07:09 End time: 2006-03-05 14:08:09\r\n"
                      "Comment: north wall]]></description>"),
            std::string::npos)
      << Folder("TapeMeasRefLines");
}

TEST_F(MapSurveyTest, VectorsAreGroupedByDirectionAndCutByColour) {
  ASSERT_EQ(Export(), S_OK);
  const std::string vectors = Folder("Vectors");
  // P1->P2 (two GPS observations), P2->P1, and the two total-station groups;
  // the kinematic one (46 = 5) and the one without an end are left out.
  EXPECT_EQ(CountIn(vectors, "<Placemark>"), 4u) << vectors;
  const size_t both = vectors.find("<name><![CDATA[V12]]>");
  ASSERT_NE(both, std::string::npos);
  // Cuts the group down to its own placemark, so that the counts below do not take in lines of
  // other vectors. The group bears the name of its first observation, V12, and V12b does not
  // appear as a name.
  const std::string group = vectors.substr(both, vectors.find("</Placemark>", both) - both);
  EXPECT_NE(group.find("<description><![CDATA[second]]></description>"), std::string::npos)
      << "no times: the comments, joined" << group;
  // Two observations run from P1 to P2, so the line is 2 wide and has two pieces: green for V12,
  // whose property 60 is 1, and grey for V12b, where it is 0. V21 runs the other way, stands alone
  // and is 1 wide.
  EXPECT_EQ(CountIn(group, "<width>2</width>"), 2u);
  EXPECT_NE(group.find("<color>FF00FF00</color>"), std::string::npos);
  EXPECT_NE(group.find("<color>FF808080</color>"), std::string::npos);
  EXPECT_EQ(CountIn(group, "<LineString><altitudeMode>absolute</altitudeMode><coordinates>"), 2u);
  const size_t back = vectors.find("<name><![CDATA[V21]]>");
  ASSERT_NE(back, std::string::npos);
  EXPECT_NE(vectors.find("<width>1</width>", back), std::string::npos);
  // A total-station observation shows its comment, in its own colours.
  EXPECT_NE(vectors.find("<description><![CDATA[backsight to P3]]></description><Style><LineStyle>"
                         "<color>FF008000</color><width>1</width>"),
            std::string::npos)
      << vectors;
  // This observation has property 116 set to 1 and is drawn red; the one above lacks the property
  // and is dark green.
  EXPECT_NE(vectors.find("<description><![CDATA[shot]]></description><Style><LineStyle><color>FF0000FF</color>"),
            std::string::npos);
}

TEST_F(MapSurveyTest, VectorPiecesCutTheEarthCentredChordIntoEqualParts) {
  ASSERT_EQ(Export(), S_OK);
  const std::string vectors = Folder("Vectors");
  const size_t both = vectors.find("<name><![CDATA[V12]]>");
  ASSERT_NE(both, std::string::npos);
  // The first piece's second vertex is the chord's middle.
  std::string first = vectors.substr(vectors.find("<coordinates>", both) + 13);
  // Removes the character references for CR, five characters each, so that only white space stands
  // between the vertices and the stream can read the numbers.
  for (size_t at = first.find("&#13;"); at != std::string::npos; at = first.find("&#13;")) first.erase(at, 5);
  std::istringstream in(first);
  double lon[2], lat[2], h[2];
  char comma;
  // A vertex is longitude, latitude and height with commas between; `comma` only swallows the
  // separators.
  for (int k = 0; k < 2; ++k) in >> lon[k] >> comma >> lat[k] >> comma >> h[k];
  const auto ecef = [](double la, double lo, double he) {
    std::ostringstream command;
    // A stream's default of six significant digits would round a longitude such as 139.002512 to
    // 139.003, far more than the tolerance below allows.
    command.precision(12);
    command << "echo " << la << " " << lo << " " << he << " | CartConvert";
    std::istringstream out(RunCommand(command.str()));
    std::array<double, 3> xyz{};
    out >> xyz[0] >> xyz[1] >> xyz[2];
    return xyz;
  };
  const auto a = ecef(lat[0], lon[0], h[0]);
  const auto m = ecef(lat[1], lon[1], h[1]);
  // The first piece ends in the middle of the line, so its end at P2 is not among the vertices
  // read and is taken from the fixture's formula for handle 3.
  const auto b = ecef(35.003, 139.003, 13.0);  // P2 as the job holds it
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[c], (a[c] + b[c]) / 2, 0.2) << "axis " << c;  // six decimals: ~0.1 m
}

TEST_F(MapSurveyTest, TheExportLeavesTheJobAsItWas) {
  // Compares a full dump of the job from before and after, so a property that the export wrote
  // while collecting data would show up here.
  const std::string before = fixture.Dump();
  ASSERT_EQ(Export(), S_OK);
  EXPECT_EQ(fixture.Dump(), before);
}

}  // namespace
