/*
 * Imports level runs and readings and checks the properties, links and deletions that result. The
 * first test imports a whole file, whose objects end up below the file object. The second sends
 * three change files with one source id into the same project, each building on the state the
 * previous one left, so their order can't be changed. Objects of change files are found again by
 * element id through the project's source map.
 */
#include <cmath>

#include "exchangexml/import/tests/import_test_support.h"
#include "platform/com/guid_text.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/objcore/gps_time.h"

namespace {

// Shared by the change files and by Bound: element ids are looked up under this source, so a
// different value in either place would find nothing.
constexpr char kLevelsSource[] = "{0A1B2C3D-1111-2222-3333-444455556666}";

std::string LevelChange(const std::string& body) {
  return std::string("<RData status='Edited' id='") + kLevelsSource + "' Name='Levels'>" + body + "</RData>";
}

// An absent value or one of another size leaves the default time, so the comparison in the test
// fails instead of reading foreign bytes.
TGPSTime TimeOf(IPropertyObject* object, int32_t id) {
  TStoredBinValue value;
  object->get_Value(id, &value, 0);
  TGPSTime time;
  if (value.GetData() != nullptr && value.GetByteSize() == sizeof time) std::memcpy(&time, value.GetData(), sizeof time);
  return time;
}

// A read that succeeds with an empty value counts as not held, the same as a read that fails. This
// tells a cleared property from one that holds zero.
bool Holds(IPropertyObject* object, int32_t id) {
  TStoredBinValue value;
  return SUCCEEDED(object->get_Value(id, &value, 0)) && value.GetType() != kBinNone;
}

class LevelImportTest : public ImportTest {
 protected:
  // Gives null both when the project offers no map and when the id is bound to nothing. The
  // pointer carries no reference of its own, so a caller that needs the object after its deletion
  // must take one first.
  IPropertyObject* Bound(uint32_t id) {
    ComPtr<ISrcHandle2ObjectMap> map;
    project->QueryInterface(IID_OF(ISrcHandle2ObjectMap), map.AsVoidOut());
    GUID source{};
    CLSIDFromString(Utf8ToUtf16(kLevelsSource).c_str(), &source);
    ComPtr<IPropertyObject> object;
    if (!map || map->GetObjectBySrcHandle(&source, id, &object) != S_OK) return nullptr;
    return object.Get();  // the map holds it
  }
};

TEST_F(LevelImportTest, RunsAndReadingsTakeTheirValuesLinksAndKinds) {
  const ImportRun run = ImportText(
      "<RData status='Updated' Name='Levels'>"
      "<Point status='New' id='5' Name='BM1'/>"
      // Readings before their run: the run exists after the first pass.
      "<DL status='New' id='2' Type='FS' Run='1' Point='5' MidWire='1.2345' Distance='' OffsetHt='0.1' "
      "Elev='100.5' StdDev='0.0015' Time='2008-04-30 09-31-32'/>"
      "<DL status='New' id='3' Type='FS,check' Run='2' Point='77' Distance='12.5' Comment='far'/>"
      "<DL status='New' id='1' Type='run' Name='Run A' Comment='morning' Time='2008-04-30 08-00-00'/>"
      "</RData>");
  ASSERT_EQ(run.committed, S_OK);
  IPropertyObject* file = run.file.Get();
  const auto runs = Owned(file, &CLSID_HostLevelRun);
  // Only the element with Type='run' makes a run; the other two DL elements become observations.
  ASSERT_EQ(runs.size(), 1u);
  IPropertyObject* level_run = runs[0].Get();
  EXPECT_EQ(Text(level_run, 1), "Run A");
  EXPECT_EQ(Text(level_run, 16), "morning");
  EXPECT_EQ(TimeOf(level_run, 13), TGPSTime(2008, 4, 30, 8, 0, 0));

  const auto readings = Owned(file, &CLSID_HostLevelObservation);
  ASSERT_EQ(readings.size(), 2u);
  // File order: the first reading is id 2 and the second id 3, although the run they might refer
  // to is written last.
  IPropertyObject* fs = readings[0].Get();
  IPropertyObject* other = readings[1].Get();
  EXPECT_EQ(GetPropertyByte(fs, 63), 2) << "FS";
  EXPECT_EQ(TComPropertyObject(fs).get_object(23).get(), level_run);
  EXPECT_EQ(Text(TComPropertyObject(fs).get_object(2).get(), 1), "BM1");
  EXPECT_DOUBLE_EQ(GetPropertyDouble(fs, 10), 1.2345);
  EXPECT_FALSE(Holds(fs, 11)) << "an empty text makes the distance empty";
  EXPECT_DOUBLE_EQ(GetPropertyDouble(fs, 12), 0.1);
  EXPECT_DOUBLE_EQ(GetPropertyDouble(fs, 102), 100.5);
  // Property 35 has 32-bit precision, so comparing with the double 0.0015 would fail; the expected
  // value is rounded the same way first.
  EXPECT_EQ(GetPropertyFloat(fs, 35), static_cast<double>(0.0015f)) << "the nearest 32-bit value";
  EXPECT_EQ(TimeOf(fs, 13), TGPSTime(2008, 4, 30, 9, 31, 32));

  EXPECT_FALSE(Holds(other, 63)) << "FS,check is no reading kind";
  EXPECT_FALSE(TComPropertyObject(other).get_object(23)) << "id 2 is a reading, not a run";
  EXPECT_FALSE(TComPropertyObject(other).get_object(2)) << "an unknown point clears the link";
  EXPECT_DOUBLE_EQ(GetPropertyDouble(other, 11), 12.5);
  EXPECT_EQ(Text(other, 16), "far");
}

TEST_F(LevelImportTest, ChangeFilesUpdateDeleteAndRecordTheirSourceButMakeNothingForADeletedUnknownId) {
  ASSERT_EQ(ImportText(LevelChange("<DL status='New' id='1' Type='run' Name='Run A'/>"
                                   "<DL status='New' id='2' Type='BS' Run='1' Distance='3.5' Time='2008-04-30 09-31-32'/>"),
                       0, "levels1.xml")
                .committed,
            S_OK);
  IPropertyObject* level_run = Bound(1);
  IPropertyObject* reading = Bound(2);
  ASSERT_NE(level_run, nullptr);
  ASSERT_NE(reading, nullptr);
  // Keeps the reading alive through the third import, which deletes it, so that its owner can
  // still be asked for afterwards.
  ComPtr<IPropertyObject> reading_ref(reading);
  // Unlike a whole file's content, what a change file creates belongs to the project itself.
  EXPECT_EQ(TComPropertyObject(level_run).get_object(kPropOwner).get(), project.Get());
  // Property 51 links to the record of the source the object came from, whose property 1 is the
  // source's name.
  IPropertyObject* first_record = TComPropertyObject(level_run).get_object(51).get();
  ASSERT_NE(first_record, nullptr);
  EXPECT_EQ(Text(first_record, 1), "Levels");
  EXPECT_EQ(GetPropertyByte(reading, 63), 1) << "BS";

  // The run moves to another owner and the source is renamed: a later
  // change keeps the owner and records the source by its new name.
  ComPtr<IPropertyObject> elsewhere;
  KVCoGetNewObj(CLSID_HostLevelRun, nullptr, &elsewhere);
  TComPropertyObject(level_run).set_object(kPropOwner, elsewhere.Get(), false, nullptr, -1);
  // Counted after the move, so only the coming import could alter the number.
  const size_t before = Owned(project.Get(), &CLSID_HostLevelObservation).size();
  // The source id is the same as before and only the name differs, so ids 1 and 2 still reach the
  // objects of the first file. The empty Distance and Time clear their values, while attributes
  // left out change nothing.
  ASSERT_EQ(ImportText(std::string("<RData status='Edited' id='") + kLevelsSource +
                           "' Name='Levels 2'><DL id='1' Comment='moved'/>"
                           "<DL id='2' Distance='' Time=''/><DL id='9' status='Deleted'/></RData>",
                       0, "levels2.xml")
                .committed,
            S_OK);
  EXPECT_EQ(TComPropertyObject(level_run).get_object(kPropOwner).get(), elsewhere.Get()) << "an owner is kept";
  EXPECT_EQ(Text(level_run, 16), "moved");
  EXPECT_EQ(Text(level_run, 1), "Run A") << "a missing name leaves the name";
  EXPECT_EQ(Text(TComPropertyObject(level_run).get_object(51).get(), 1), "Levels 2");
  EXPECT_FALSE(Holds(reading, 11));
  EXPECT_FALSE(Holds(reading, 13)) << "an empty time empties the time";
  EXPECT_EQ(GetPropertyByte(reading, 63), 1) << "no \"Type\": the kind stays";
  EXPECT_EQ(Bound(9), nullptr) << "a deleted element bound to nothing makes nothing";
  EXPECT_EQ(Owned(project.Get(), &CLSID_HostLevelObservation).size(), before);

  // The Distance beside the Deleted status doesn't keep the reading alive.
  ASSERT_EQ(ImportText(LevelChange("<DL id='2' status='Deleted' Distance='4'/>"), 0, "levels3.xml").committed, S_OK);
  EXPECT_FALSE(TComPropertyObject(reading_ref.Get()).get_object(kPropOwner)) << "the deleted reading is gone";
  EXPECT_TRUE(Owned(project.Get(), &CLSID_HostLevelObservation).empty());
  // The run returns to the project before its temporary owner is destroyed, so that it isn't
  // destroyed along with it and the fixture's teardown finds it in its usual place.
  TComPropertyObject(level_run).set_object(kPropOwner, project.Get(), false, nullptr, -1);
  elsewhere->DestroyObject(0, nullptr);
}

}  // namespace
