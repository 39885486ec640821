// GPS occupations and observations as "GPS" elements: the occupation kinds'
// flags, the observation's solution flags, the choice of the occupation an
// observation is written for, and the change-file masks.
#include "exchangexml/export/tests/survey_export_support.h"

namespace {

const char kGpsJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/north.kvp</p></obj>
  <obj class="Point" h="2"><p id="1">BASE</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="3"><p id="1">ROVER</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">P4</p><ref id="50" h="1"/></obj>
  <obj class="PointChain" h="5"/>
  <obj class="GpsOccupation" h="10"><p id="15">0</p><ref id="2" h="2"/><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="11">
    <p id="15">1</p><p id="3">TRM</p><p id="4">1.5</p><p id="5">1</p><ref id="54" h="40"/>
    <ref id="2" h="3"/><ref id="50" h="1"/>
  </obj>
  <obj class="GpsOccupation" h="12"><p id="15">1</p><ref id="2" h="4"/><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="13"><p id="15">7</p><ref id="2" h="4"/><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="14"><p id="15">2</p><ref id="54" h="41"/><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="20"><p id="15">4</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="21"><p id="15">8</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="22"><p id="15">9</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="23"><p id="15">0</p><ref id="85" h="5"/><ref id="50" h="1"/></obj>
  <obj class="StaticVector" h="30">
    <p id="19">100.5</p><p id="20">-20</p><p id="21">3</p><p id="60">4124</p><p id="62">120</p>
    <p id="63">8</p><p id="64">0</p><p id="68">1.5</p><p id="90">0.25</p><p id="100">64</p>
    <ref id="3" h="2"/><ref id="4" h="3"/><ref id="55" h="10"/><ref id="56" h="11"/><ref id="50" h="1"/>
  </obj>
  <obj class="StaticVector" h="31"><p id="60">0</p><ref id="55" h="10"/><ref id="56" h="11"/><ref id="50" h="1"/></obj>
  <obj class="StaticVector" h="32"><p id="60">148</p><ref id="55" h="10"/><ref id="56" h="11"/><ref id="50" h="1"/></obj>
  <obj class="StaticVector" h="33"><p id="60">240</p><ref id="55" h="10"/><ref id="56" h="11"/><ref id="50" h="1"/></obj>
  <obj class="StaticVector" h="34"><p id="46">1</p><ref id="55" h="10"/><ref id="56" h="11"/><ref id="50" h="1"/></obj>
  <obj class="StaticVector" h="35">
    <p id="46">2</p><ref id="3" h="3"/><ref id="55" h="12"/><ref id="56" h="10"/><ref id="50" h="1"/>
  </obj>
  <obj class="StaticVector" h="36"><p id="60">28</p><ref id="55" h="10"/><ref id="56" h="13"/><ref id="50" h="1"/></obj>
  <obj class="AutoTopoObservation" h="37"><p id="46">6</p><ref id="55" h="10"/><ref id="56" h="14"/><ref id="50" h="1"/></obj>
  <obj class="CoordRecord" h="40"/>
  <obj class="CoordRecord" h="41"/>
</objects>
)";

struct GpsExportTest : SurveyExportTest {
  GpsExportTest() {
    Load(kGpsJob);
    const GeoCoordPoint position(Wgs84System().Get(), 4000000, 500000, 4900000, geo::kCartesianComplete);
    HoldPosition(Obj(40), position);
    HoldPosition(Obj(41), position);
    const TGPSTime start(2008, 4, 30, 9, 31, 32);
    Obj(30)->set_Value(7, TimeNSValue(TGPSTimeNS(start.Seconds(), 5000)), 0, 0, nullptr);
    Obj(30)->set_Value(8, TimeNSValue(TGPSTimeNS(3600, 0)), 0, 0, nullptr);
  }
};

}  // namespace

TEST_F(GpsExportTest, OccupationsOnTheirOwnCarryTheFlagsOfTheirKind) {
  const std::string text = Export(false);
  struct Case {
    uint32_t id;
    const char* element;  // empty: not written on its own
  } cases[] = {
      {10, "<GPS id='10' Type='base' AntHtType='vertical' Point='2'/>"},
      {11, ""},  // a topo occupation only goes with its observations
      {20, ""},  // kinematic
      {21, "<GPS id='21' Type='topo' AntHtType='vertical' SolutionType='code'/>"},
      {22, "<GPS id='22' Type='topo' AntHtType='vertical' SolutionType='standalone'/>"},
      {23, "<GPS id='23' Type='base,offset' AntHtType='vertical'/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ElementWithId(text, "GPS", c.id), c.element) << "occupation " << c.id;
}

TEST_F(GpsExportTest, ObservationIsWrittenWithTheOccupationAtItsRoverEnd) {
  const std::string text = Export(false);
  EXPECT_EQ(ElementWithId(text, "GPS", 30),
            "<GPS id='30' X='4000000' Y='500000' Z='4900000' Type='topo' Base='10' CorrectBase='false' "
            "Antenna='TRM' AntHt='1" SURVEY_SEP "5' AntHtType='slant' DX='100" SURVEY_SEP "5' DY='-20' DZ='3' "
            "SX='0" SURVEY_SEP "25' HDOP='1" SURVEY_SEP "5' Duration='3600' SolutionType='fixed,laseraided,L1' "
            "Epochs='120' GPSCount='8' GLNCount='0' Time='2008-04-30 09-31-32' UseInWA='true' Point='3'/>");
  EXPECT_TRUE(OutsideToolsAccept(document));
}

TEST_F(GpsExportTest, SolutionFieldsMapToTheirFlags) {
  const std::string text = Export(false);
  struct Case {
    uint32_t id;
    const char* solution;
  } cases[] = {
      {30, "fixed,laseraided,L1"},  // 0x101C
      {31, "L1L2"},                 // 0: no known frequency field
      {32, "float,phasediff"},      // 0x94
      {33, ""},                     // 0xF0: no frequency at all
      {36, "standalone"},           // the occupation's kind comes first and stays
  };
  for (const Case& c : cases)
    EXPECT_EQ(AttributeOf(ElementWithId(text, "GPS", c.id), "SolutionType"), c.solution) << "observation " << c.id;
}

TEST_F(GpsExportTest, ObservationsThatAreNeverExportedOrFollowTheirBaseAreHandled) {
  const std::string text = Export(false);
  EXPECT_EQ(ElementWithId(text, "GPS", 34), "");
  // RTK with a base occupation at the rover end: written for the other end,
  // with the occupation's own point ahead of the observation's.
  const std::string rtk = ElementWithId(text, "GPS", 35);
  EXPECT_EQ(AttributeOf(rtk, "CorrectBase"), "true");
  EXPECT_EQ(AttributeOf(rtk, "Base"), "10");
  EXPECT_EQ(AttributeOf(rtk, "Point"), "4");
  // Auto-topo points carry no occupation position.
  const std::string ray = ElementWithId(text, "GPS", 37);
  EXPECT_EQ(AttributeOf(ray, "Type"), "autotopo");
  EXPECT_EQ(AttributeOf(ray, "X"), "<absent>");
}

TEST_F(GpsExportTest, SelectionNamesTheOccupationAndRefusesHiddenObservations) {
  ExchangeXMLExporter exporter;
  ComPtr<IPropertyObject> occupation;
  const TEventsMask* occupation_mask = reinterpret_cast<const TEventsMask*>(1);
  EXPECT_TRUE(exporter.SelectGPSObservation(Obj(30), nullptr, occupation, occupation_mask));
  EXPECT_EQ(occupation.Get(), Obj(11));
  EXPECT_EQ(occupation_mask, nullptr);
  EXPECT_TRUE(exporter.SelectGPSObservation(Obj(35), nullptr, occupation, occupation_mask));
  EXPECT_EQ(occupation.Get(), Obj(12));
  EXPECT_FALSE(exporter.SelectGPSObservation(Obj(34), nullptr, occupation, occupation_mask));
  // Without an occupation only a deletion is written.
  ComPtr<IPropertyObject> lonely = New(CLSID_HostStaticVector);
  EXPECT_FALSE(exporter.SelectGPSObservation(lonely.Get(), nullptr, occupation, occupation_mask));
  const TEventsMask deleted{kActionDestroyed};
  EXPECT_TRUE(exporter.SelectGPSObservation(lonely.Get(), &deleted, occupation, occupation_mask));
  EXPECT_EQ(occupation.Get(), nullptr);
}

TEST_F(GpsExportTest, ChangeFileHoldsOnlyTheChangedAttributes) {
  POExecutionContext ctx;
  ctx.Init("Edit", env.Get(), true);
  Obj(10)->set_Value(4, Value(kBinFloat, 2.0), 0, 1, &ctx);   // antenna height
  Obj(10)->SetEmpty(2, -1, 1, &ctx);                          // point
  Obj(22)->set_Value(15, Value(kBinUnsigned, uint8_t{7}), 0, 1, &ctx);  // kind
  Obj(30)->set_Value(62, Value(kBinUnsigned, uint32_t{121}), 0, 1, &ctx);  // epochs
  Obj(11)->set_Value(16, TextValue("moved"), 0, 1, &ctx);  // not written: no element carries it
  const std::string text = Export(true);
  ctx.Release(false, false);
  EXPECT_EQ(ElementWithId(text, "GPS", 10), "<GPS id='10' AntHt='2' Point=''/>");
  EXPECT_EQ(ElementWithId(text, "GPS", 22), "<GPS id='22' Type='topo'/>");
  // 30's base occupation lost its point, and with it 30 its start point:
  // its base reference is restated.
  EXPECT_EQ(ElementWithId(text, "GPS", 30), "<GPS id='30' Base='10' CorrectBase='false' Epochs='121'/>");
  // A change of the occupation that no element attribute carries leaves
  // its observations out.
  EXPECT_EQ(ElementWithId(text, "GPS", 31), "");
}

TEST_F(GpsExportTest, InsertedAndDeletedObservations) {
  POExecutionContext ctx;
  ctx.Init("Edit", env.Get(), true);
  Obj(31)->DestroyObject(1, &ctx);
  const std::string text = Export(true);
  ctx.Release(false, false);
  EXPECT_EQ(ElementWithId(text, "GPS", 31), "<GPS status='Deleted' id='31'/>");
}
