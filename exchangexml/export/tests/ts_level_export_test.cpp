// Total-station occupations and observations ("TS") and level runs and
// observations ("DL"): type, repetition and exclusion flags, angles in
// degrees, lengths in the objects' metre unit, and the change-file rules.
#include "exchangexml/export/tests/survey_export_support.h"

namespace {

// Observations 20 to 23 hang on occupation 10 through ref 23, and level observations 31 and 32 on
// run 30 through the same ref. Object 20 reaches its coordinates through ref 75, which names
// record 40. That record is empty here and is filled by the fixture.
const char kTsJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/north.kvp</p></obj>
  <obj class="Point" h="2"><p id="1">STN</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="3"><p id="1">TGT</p><ref id="50" h="1"/></obj>
  <obj class="TsOccupation" h="10">
    <p id="3">1.55</p><p id="10">TS15</p><p id="16">north</p><ref id="2" h="2"/><ref id="50" h="1"/>
  </obj>
  <obj class="TsObservation" h="20">
    <p id="5">1.3</p><p id="7">1.5707963267948966</p><p id="10">1.5</p><p id="11">25.125</p><p id="40">0.5</p>
    <p id="65">13</p><p id="66">9</p><p id="73">73</p>
    <ref id="2" h="3"/><ref id="23" h="10"/><ref id="75" h="40"/><ref id="50" h="1"/>
  </obj>
  <obj class="TsObservation" h="21"><p id="65">19</p><p id="66">2</p><p id="73">24</p><ref id="23" h="10"/><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="22"><p id="65">16</p><p id="73">32</p><ref id="23" h="10"/><ref id="50" h="1"/></obj>
  <obj class="TsObservation" h="23"><p id="65">2</p><p id="73">31</p><ref id="23" h="10"/><ref id="50" h="1"/></obj>
  <obj class="LevelRun" h="30"><p id="1">Loop A</p><ref id="50" h="1"/></obj>
  <obj class="LevelObservation" h="31">
    <p id="10">1.25</p><p id="11">30</p><p id="35">0.5</p><p id="63">1</p><p id="102">101.5</p>
    <ref id="2" h="2"/><ref id="23" h="30"/><ref id="50" h="1"/>
  </obj>
  <obj class="LevelObservation" h="32"><p id="63">3</p><ref id="23" h="30"/><ref id="50" h="1"/></obj>
  <obj class="CoordRecord" h="40"/>
</objects>
)";

// Adds what the dump leaves out: the coordinates of record 40 and the time of observation 20. Load
// has to come first, because Obj looks up objects the dump has made.
struct TsLevelExportTest : SurveyExportTest {
  TsLevelExportTest() {
    Load(kTsJob);
    HoldPosition(Obj(40), GeoCoordPoint(nullptr, 5000.5, 2000, 12, geo::kFormGrid | geo::kPresentMask));
    Obj(20)->set_Value(13, TimeValue(TGPSTime(2008, 4, 30, 9, 31, 32)), 0, 0, nullptr);
  }
};

}  // namespace

// The sample is one occupation, one total-station observation and one level observation. The
// ASSERT checks end the test before a null unit would be used.
TEST_F(TsLevelExportTest, SurveyObjectsCarryTheMetreUnit) {
  for (uint32_t h : {10u, 20u, 31u}) {
    ComPtr<IPropertyObject> unit;
    ASSERT_EQ(Obj(h)->get_Object(31, &unit, 0), S_OK);
    ASSERT_TRUE(unit) << "object " << h;
    ComPtr<IMetricUnit> metric = unit.As<IMetricUnit>();
    ASSERT_TRUE(metric);
    EXPECT_EQ(metric->get_name(), "Meters");
  }
  // A unit still at its start is no part of a fixture dump: it loads back the same.
  EXPECT_EQ(fixture.Dump().find("id=\"31\""), std::string::npos);
}

// Whole tags are compared, so an extra attribute or a changed order fails as well as a wrong
// value. SURVEY_SEP stands where the decimal separator goes, as in 1.55 for the height.
TEST_F(TsLevelExportTest, StationAndObservationInAnExport) {
  const std::string text = Export(false);
  EXPECT_EQ(ElementWithId(text, "TS", 10),
            "<TS id='10' Comment='north' Type='station' Height='1" SURVEY_SEP "55' Instrument='TS15' Point='2'/>");
  // Angles are held in radians: 1.5707963 gives HA 90, and 1.5 * 180 / pi gives ZA
  // 85.943669269623. Property 73 holds 73 = 0x49, that is 1 for BS, 8 for hz.resect and 0x40 for
  // center. Property 66 holds 9 for ha and sd, and 13 in property 65 gives 2face together with
  // both end marks.
  EXPECT_EQ(ElementWithId(text, "TS", 20),
            "<TS id='20' N='5000" SURVEY_SEP "5' E='2000' Elev='12' Time='2008-04-30 09-31-32' OffsetAlong='0" SURVEY_SEP
            "5' Type='BS,hz.resect,center' Station='10' Exclude='ha,sd' Repeat='2face' SetOfSets='end' Set='end' "
            "HA='90' ZA='85" SURVEY_SEP "943669269623' SD='25" SURVEY_SEP "125' Height='1" SURVEY_SEP "3' Point='3'/>");
  EXPECT_TRUE(OutsideToolsAccept(document));
}

// Type comes from property 73, Repeat from 65 and Exclude from 66. Objects 22 and 23 have no
// property 66, yet their Exclude is expected to be present and empty, which differs from the
// "<absent>" expected for Set.
TEST_F(TsLevelExportTest, TypeRepetitionAndExclusionBytesGiveTheirFlags) {
  const std::string text = Export(false);
  struct Case {
    uint32_t id;
    const char* type;
    const char* repeat;
    const char* exclude;
  } cases[] = {
      // 0x18: both resections; 0x13 is the whole multi-backsight pattern,
      // not two faces; 0x02 alone the zenith angle.
      {21, "SS,hz.resect,ht.resect,resect", "multibs", "za"},
      {22, "SS,side", "multibs", ""},
      {23, "SS,hz.resect,ht.resect,resect", "repeat", ""},  // 0x1F: no shape below 32
  };
  for (const Case& c : cases) {
    const std::string tag = ElementWithId(text, "TS", c.id);
    EXPECT_EQ(AttributeOf(tag, "Type"), c.type) << tag;
    EXPECT_EQ(AttributeOf(tag, "Repeat"), c.repeat) << tag;
    EXPECT_EQ(AttributeOf(tag, "Exclude"), c.exclude) << tag;
    EXPECT_EQ(AttributeOf(tag, "Set"), "<absent>") << tag;
  }
}

// In observation 31 the 1 in property 63 gives BS, and its Run attribute is the id of the run it
// refers to through ref 23.
TEST_F(TsLevelExportTest, LevelRunAndObservations) {
  const std::string text = Export(false);
  EXPECT_EQ(ElementWithId(text, "DL", 30), "<DL id='30' Name='Loop A' Type='run'/>");
  EXPECT_EQ(ElementWithId(text, "DL", 31),
            "<DL id='31' Elev='101" SURVEY_SEP "5' Type='BS' Run='30' MidWire='1" SURVEY_SEP
            "25' Distance='30' Point='2' StdDev='0" SURVEY_SEP "5'/>");
  EXPECT_EQ(ElementWithId(text, "DL", 32), "<DL id='32' Run='30'/>");  // kind 3 has no flag
}

// Each edit touches one object, so each expected tag shows what that edit alone brings out. The
// station and the run keep their Type out of the change file, while a changed kind of an
// observation is written.
TEST_F(TsLevelExportTest, ChangeFileWritesChangedAttributesWithoutTheKindFlags) {
  POExecutionContext ctx;
  ctx.Init("Edit", env.Get(), true);
  Obj(10)->set_Value(16, TextValue("south"), 0, 1, &ctx);
  // A cleared angle must come out as HA='', since leaving the attribute out would read as
  // unchanged.
  Obj(20)->SetEmpty(7, -1, 1, &ctx);
  // The byte goes from 24 to 2, so the new Type is FS alone and the resection flags disappear.
  Obj(21)->set_Value(73, Value(kBinUnsigned, uint8_t{2}), 0, 1, &ctx);
  Obj(22)->SendEvent(80, 0, 0, nullptr, 0);  // its pictures changed
  Obj(30)->set_Value(16, TextValue("closed"), 0, 1, &ctx);
  Obj(31)->set_Value(63, Value(kBinUnsigned, uint8_t{2}), 0, 1, &ctx);
  Obj(23)->DestroyObject(1, &ctx);
  // The export has to run before the context is released, while the edits still stand. The import
  // session passes true as the first argument of Release only on success; false here does not keep
  // the step.
  const std::string text = Export(true);
  ctx.Release(false, false);
  EXPECT_EQ(ElementWithId(text, "TS", 10), "<TS id='10' Comment='south'/>");
  EXPECT_EQ(ElementWithId(text, "TS", 20), "<TS id='20' HA=''/>");
  EXPECT_EQ(ElementWithId(text, "TS", 21), "<TS id='21' Type='FS'/>");
  EXPECT_EQ(ElementWithId(text, "TS", 22), "<TS id='22'/>");
  EXPECT_EQ(ElementWithId(text, "TS", 23), "<TS status='Deleted' id='23'/>");
  EXPECT_EQ(ElementWithId(text, "DL", 30), "<DL id='30' Comment='closed'/>");
  EXPECT_EQ(ElementWithId(text, "DL", 31), "<DL id='31' Type='FS'/>");
}
