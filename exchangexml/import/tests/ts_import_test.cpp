/*
 * Checks how total-station elements become occupations, observations, coordinate holders and
 * pictures. The code conversions are tested alone first, and the later tests then expect the same
 * bit patterns in imported objects. One test reads a whole file in which a shot precedes its
 * station. The last sends three change files with one source id into one project, creating,
 * editing and deleting the same objects, so each step depends on the one before.
 */
#include <cmath>
#include <numbers>

#include "exchangexml/import/import_survey_codes.h"
#include "exchangexml/import/tests/import_test_support.h"
#include "platform/com/guid_text.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/geo/geo_coord_point.h"

namespace {

// Every change file here and the lookup in Bound use this one id; that is what lets a later file
// reach objects an earlier one made.
constexpr char kSource[] = "{5A1B2C3D-1111-2222-3333-444455556666}";

std::string TSChange(const std::string& body) {
  return std::string("<RData status='Edited' id='") + kSource + "' Name='Station work'>" + body + "</RData>";
}

// True only for a readable value that isn't empty, so a cleared property differs from one holding
// zero.
bool Holds(IPropertyObject* object, int32_t id) {
  TStoredBinValue value;
  return SUCCEEDED(object->get_Value(id, &value, 0)) && value.GetType() != kBinNone;
}

class TSImportTest : public ImportTest {
 protected:
  // Finds the object bound to an element id under kSource, or null if there is none. The reference
  // taken here is released on return, so tests that go on to delete the object hold their own.
  IPropertyObject* Bound(uint32_t id) {
    ComPtr<ISrcHandle2ObjectMap> map;
    project->QueryInterface(IID_OF(ISrcHandle2ObjectMap), map.AsVoidOut());
    GUID source{};
    CLSIDFromString(Utf8ToUtf16(kSource).c_str(), &source);
    ComPtr<IPropertyObject> object;
    if (!map || map->GetObjectBySrcHandle(&source, id, &object) != S_OK) return nullptr;
    return object.Get();
  }
};

TEST(TSCodes, TypeExclusionAndRepetitionFlagsBecomeTheObjectsBits) {
  struct Case {
    uint32_t flags;
    uint8_t code;
  };
  // FS,side; SS; hz.resect; ht.resect; resect; FS with BS; BKB,corner;
  // station,check,stake add nothing.
  for (const Case c : {Case{16 | 128, 0x22}, Case{4, 0}, Case{32, 0x08}, Case{64, 0x10}, Case{96, 0x18},
                       Case{8 | 16, 0x03}, Case{2 | 4096, 0xC3}, Case{1 | 16384 | 32768, 0}})
    EXPECT_EQ(TSTypeToObject(c.flags), c.code) << c.flags;
  EXPECT_EQ(TSExcludeToObject(1 | 4), 0x09);
  EXPECT_EQ(TSExcludeToObject(2 | 8 | 16), 0x02);
  // Zero stays zero, while each other value keeps its number in the low bits and gains 0x10: 2
  // becomes 0x12.
  EXPECT_EQ(TSRepeatToObject(0), 0x00);
  EXPECT_EQ(TSRepeatToObject(1), 0x11);
  EXPECT_EQ(TSRepeatToObject(2), 0x12);
  EXPECT_EQ(TSRepeatToObject(3), 0x13) << "multibs keeps its whole pattern";
}

TEST_F(TSImportTest, StationsObservationsCoordinatesAndPicturesOfAWholeFile) {
  const ImportRun run = ImportText(
      "<RData status='Updated' Name='Station work'>"
      "<Camera Name='Cam1' FocalLength='4.5'/>"
      "<Point status='New' id='5' Name='ST1'/><Point status='New' id='6' Name='T1'/>"
      "<TS status='New' id='11' Type='FS,side' Station='10' Point='6' Height='1.3' HA='90' ZA='95.5' "
      "SD='12.345' Azimuth='' OffsetAlong='0.25' Exclude='ha,sd' Repeat='multibs' Set='end' SetOfSets='begin' "
      "N='100' E='200' Elev='' Time='2009-01-02 03-04-05' Comment='first'>"
      "<Image id='12' FileId='ts1.jpg' Type='tele' Camera='Cam1'/>"
      "<Image id='13' FileId='../../x.jpg'/>"
      "<Image id='14' FileId='ts2.bmp' Format='bmp' Camera='Other'/>"
      "<Image id='15'/>"
      "</TS>"
      "<TS status='New' id='10' Type='station' Point='5' Instrument='TS15' Height='1.55' Comment='set-up'/>"
      "<TS status='New' id='16' Type='resect' Station='99' Repeat='single'/>"
      "</RData>");
  ASSERT_EQ(run.committed, S_OK);
  IPropertyObject* file = run.file.Get();
  const auto stations = Owned(file, &CLSID_HostTsOccupation);
  // Type='station' makes an occupation; the two TS elements of other types make observations.
  ASSERT_EQ(stations.size(), 1u);
  IPropertyObject* station = stations[0].Get();
  EXPECT_EQ(Text(TComPropertyObject(station).get_object(2).get(), 1), "ST1");
  EXPECT_EQ(Text(station, 10), "TS15");
  EXPECT_EQ(Text(station, 16), "set-up");
  // An occupation keeps its Height in property 3, an observation in property 5, as the shot's 1.3
  // below shows.
  EXPECT_DOUBLE_EQ(GetPropertyDouble(station, 3), 1.55);

  const auto observations = Owned(file, &CLSID_HostTsObservation);
  ASSERT_EQ(observations.size(), 2u);
  // File order again: the first observation is id 11, the second the resection with id 16.
  IPropertyObject* shot = observations[0].Get();
  EXPECT_EQ(GetPropertyByte(shot, 73), 0x22);
  EXPECT_EQ(GetPropertyByte(shot, 66), 0x09);
  // Properties 67 to 69 repeat, one byte per measurement, what property 66 packs into bits: 0x09
  // stands for the excluded HA and SD together.
  EXPECT_EQ(GetPropertyByte(shot, 67), 1) << "HA excluded";
  EXPECT_EQ(GetPropertyByte(shot, 68), 0) << "ZA used";
  EXPECT_EQ(GetPropertyByte(shot, 69), 1) << "SD excluded";
  // Repeat='multibs' gives 0x13 and Set='end' adds 0x04, together 0x17. SetOfSets='begin' adds no
  // bit.
  EXPECT_EQ(GetPropertyByte(shot, 65), 0x13 | 0x04);
  EXPECT_EQ(TComPropertyObject(shot).get_object(23).get(), station) << "the station comes later in the file";
  // Angles are written in degrees and held in radians: 90 becomes pi/2, and 95.5 becomes about
  // 1.667.
  EXPECT_DOUBLE_EQ(GetPropertyDouble(shot, 7), std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(GetPropertyDouble(shot, 10), 95.5 * std::numbers::pi / 180);
  EXPECT_DOUBLE_EQ(GetPropertyDouble(shot, 11), 12.345) << "lengths as they stand";
  EXPECT_DOUBLE_EQ(GetPropertyDouble(shot, 5), 1.3);
  EXPECT_DOUBLE_EQ(GetPropertyDouble(shot, 40), 0.25);
  // Azimuth is written empty, so property 6 must hold nothing rather than zero.
  EXPECT_FALSE(Holds(shot, 6));
  EXPECT_EQ(Text(shot, 16), "first");

  // N, E and Elev don't go into the observation itself but into a separate object linked from
  // property 75, which refers to the same point as the shot.
  TComPropertyObject holder = TComPropertyObject(shot).get_object(75);
  ASSERT_TRUE(holder);
  EXPECT_EQ(Text(holder.get_object(2).get(), 1), "T1");
  ComPtr<IGeoCoordPoint> held;
  holder->QueryInterface(IID_OF(IGeoCoordPoint), held.AsVoidOut());
  ASSERT_TRUE(held);
  GeoCoordPoint position;
  ASSERT_EQ(held->ReadCoordPoint(0, &position), S_OK);
  // The position is marked as a grid one, with N at index 0, E at 1 and Elev at 2.
  EXPECT_TRUE(position.IsGrid());
  EXPECT_TRUE(position.GetCoordPresent(0));
  EXPECT_TRUE(position.GetCoordPresent(1));
  EXPECT_FALSE(position.GetCoordPresent(2)) << "an empty \"Elev\" clears the height";
  EXPECT_DOUBLE_EQ(position.GetCoord(0), 100.0);
  EXPECT_DOUBLE_EQ(position.GetCoord(1), 200.0);

  IPropertyObject* resection = observations[1].Get();
  // The same 0x18 that the conversion test expects for flags 32 and 64 together.
  EXPECT_EQ(GetPropertyByte(resection, 73), 0x18);
  EXPECT_FALSE(TComPropertyObject(resection).get_object(23)) << "an unknown station clears the link";
  EXPECT_FALSE(TComPropertyObject(resection).get_object(75)) << "no N, E or Elev: no holder";
  // Repeat='single' adds no bits, so the byte is zero.
  EXPECT_EQ(GetPropertyByte(resection, 65), 0);

  // Pictures: the refused path and the one without a file make nothing.
  const auto images = Owned(file, &CLSID_HostImage);
  // Four Image elements, two objects: id 13 has a path instead of a bare file name and id 15 has
  // no FileId.
  ASSERT_EQ(images.size(), 2u);
  IPropertyObject* tele = images[0].Get();
  EXPECT_EQ(GetPropertyByte(tele, 5), 1);
  EXPECT_EQ(GetPropertyByte(tele, 30), 0);
  // The bare name is joined to the folder of the imported XML file.
  EXPECT_EQ(Text(tele, 15), folder.File("ts1.jpg"));
  // A picture links back to its observation through property 80 and takes over that observation's
  // point in property 2.
  EXPECT_EQ(TComPropertyObject(tele).get_object(80).get(), shot);
  EXPECT_EQ(Text(TComPropertyObject(tele).get_object(2).get(), 1), "T1");
  EXPECT_EQ(Text(TComPropertyObject(tele).get_object(79).get(), 1), "Cam1") << "the camera of the same file";
  IPropertyObject* wide = images[1].Get();
  // Without a Type the picture's kind is 0, where "tele" gave 1; Format='bmp' sets property 30.
  EXPECT_EQ(GetPropertyByte(wide, 5), 0);
  EXPECT_EQ(GetPropertyByte(wide, 30), 1);
  EXPECT_FALSE(TComPropertyObject(wide).get_object(79));
  EXPECT_EQ(Text(wide, 79), "Other") << "an unknown camera is kept by name";
  // Skipping a picture must leave a trace: the refused name has to appear in the log.
  const std::vector<YString> lines = LogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const YString& l) { return l.find("../../x.jpg") != YString::npos; }));
}

TEST_F(TSImportTest, ChangeFilesKeepOtherRepetitionBitsAndReachTheOccupationOfAnElementWithoutType) {
  ASSERT_EQ(ImportText(TSChange("<Point status='New' id='5' Name='ST1'/>"
                                "<TS status='New' id='10' Type='station' Point='5' Instrument='TS15'/>"
                                "<TS status='New' id='11' Type='FS' Station='10' N='1' E='2' Elev='3'>"
                                "<Image id='12' FileId='a.jpg'/></TS>"),
                       0, "ts1.xml")
                .committed,
            S_OK);
  IPropertyObject* station = Bound(10);
  IPropertyObject* shot = Bound(11);
  ASSERT_NE(station, nullptr);
  ASSERT_NE(shot, nullptr);
  // These references outlast the deletions in the third import, so the objects can still be
  // questioned at the end.
  ComPtr<IPropertyObject> station_ref(station), shot_ref(shot);
  IPropertyObject* picture = Bound(12);
  ASSERT_NE(picture, nullptr);
  ComPtr<IPropertyObject> picture_ref(picture);
  // Plants a bit that the first import didn't set. The next one brings Set='end', which must add
  // 0x04 and leave 0x40 alone, giving 0x44.
  TComPropertyObject(shot).set_value(65, TStoredBinValue::Of(kBinUnsigned, uint8_t{0x40}), 0, false, nullptr);
  const size_t observations = Owned(project.Get(), &CLSID_HostTsObservation).size();

  // "Edited" without "Type": the occupation bound to the id takes the
  // change, and no observation is made for it.
  ASSERT_EQ(ImportText(TSChange("<TS id='10' status='Edited' Instrument='TS16'/>"
                                "<TS id='11' status='Edited' Set='end' N=''>"
                                "<Image id='12' FileId='other.jpg' Type='tele'/></TS>"),
                       0, "ts2.xml")
                .committed,
            S_OK);
  EXPECT_EQ(Text(station, 10), "TS16");
  EXPECT_EQ(Owned(project.Get(), &CLSID_HostTsObservation).size(), observations);
  EXPECT_EQ(GetPropertyByte(shot, 65), 0x44) << "only the set bit changes";
  EXPECT_EQ(GetPropertyByte(shot, 73), 0x02) << "no \"Type\": the kind stays";
  // Neither the new FileId nor the new Type reaches a picture whose id is already bound.
  EXPECT_EQ(Text(picture, 15), folder.File("a.jpg")) << "a known picture is never updated";
  EXPECT_EQ(GetPropertyByte(picture, 5), 0);
  GeoCoordPoint position;
  ComPtr<IGeoCoordPoint> held;
  TComPropertyObject(shot).get_object(75)->QueryInterface(IID_OF(IGeoCoordPoint), held.AsVoidOut());
  ASSERT_TRUE(held);
  ASSERT_EQ(held->ReadCoordPoint(0, &position), S_OK);
  EXPECT_FALSE(position.GetCoordPresent(0)) << "an empty \"N\" clears the north";
  // E and Elev are missing from the change, not empty, so the 2 and 3 of the first file stay.
  EXPECT_DOUBLE_EQ(position.GetCoord(1), 2.0);
  EXPECT_DOUBLE_EQ(position.GetCoord(2), 3.0);

  // Elements that carry only their id and status remove whatever is bound.
  ASSERT_EQ(ImportText(TSChange("<TS id='11' status='Edited'><Image id='12' status='Deleted'/></TS>"
                                "<TS id='10' status='Deleted'/><TS id='11' status='Deleted'/>"),
                       0, "ts3.xml")
                .committed,
            S_OK);
  // The test's own reference keeps the object itself in existence, so deletion shows as a missing
  // owner.
  EXPECT_FALSE(TComPropertyObject(station).get_object(kPropOwner));
  EXPECT_FALSE(TComPropertyObject(shot).get_object(kPropOwner));
  EXPECT_FALSE(TComPropertyObject(picture).get_object(kPropOwner)) << "a deleted picture child";
  EXPECT_TRUE(Owned(project.Get(), &CLSID_HostTsObservation).empty());
  EXPECT_TRUE(Owned(project.Get(), &CLSID_HostTsOccupation).empty());
}

}  // namespace
