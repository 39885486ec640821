/*
 * Imports a small exchange document through the test fixture and checks the objects, undo steps,
 * selection and log lines that result. A run hands back one result for executing, another for
 * committing, and the file object; check the results before looking into the objects. The first
 * test follows the content from the file object to the objects it owns and on to those they refer
 * to. The tests after it, up to the one for unreadable files, reuse the same text under other
 * names or flags, so a difference comes from the run and not from the input.
 */
#include <cfloat>

#include "exchangexml/import/tests/import_test_support.h"

namespace {

// Elements refer to earlier ones: the code names layer Walls, P1 names that layer and code CP, and
// P2 names P1 through DesignPtId 5. The expected numbers below are derived from this text, so a
// changed attribute needs its checks changed too.
const char kSiteFile[] =
    "<RData status='Updated' Name='Site'>"
    "<Layer status='New' id='3' Name='Walls' Comment='outer' Color='ff' PtStyle='bylayer' LineStyle='dash' "
    "Width='2'/>"
    "<Code status='New' id='4' Code='CP' Name='Control point' Layer='Walls' Color='bylayer' LineStyle='bycode'>"
    "<Attribute Name='Height' Type='number' Default='' Required='true'/>"
    "<Attribute Name='Kind' Type='menu' List='a,b,c' Default='b'/>"
    "</Code>"
    "<Camera Name='Cam1' FocalLength='35.5' Distortion_K='0.5,-1.25' DX='1.2' RXY='1.2'/>"
    "<Point status='New' id='5' Name='P1' Layer='Walls' Type='design,cogo,GPS' N='100.5' E='200.25' Elev='10'>"
    "<Code Code='CP' String='1' CtlCode='B'><Attribute Name='Height' Value='1.5'/></Code>"
    "<Image id='9' FileId='p1.jpg' Format='bmp'/>"
    "</Point>"
    "<Point status='New' id='6' Name='P2' DesignPtId='5' Lat='45.5' Lon='7.25' Elev='300'/>"
    "<Point status='New' id='7'/>"
    "</RData>";

// Searches the set held in property `id` of the owner for an object of the given class under a
// text key. Callers test the result before they use it.
TComPropertyObject Member(IPropertyObject* owner, int32_t id, const CLSID& clsid, const char* key) {
  return TComPropertyObject(owner).find_by_key(id, &clsid, TStoredBinValue::Text(key));
}

// The call's result is not looked at: if nothing is written the handle stays 0, which matches none
// of the file ids compared below.
uint32_t HandleOf(IPropertyObject* object) {
  uint32_t handle = 0;
  object->get_Handle(&handle);
  return handle;
}

TEST_F(ImportTest, WholeFileBuildsItsObjectsInsideTheFileObjectAndInsertsItIntoTheProject) {
  const ImportRun run = ImportText(kSiteFile);
  ASSERT_EQ(run.executed, S_OK);
  ASSERT_EQ(run.committed, S_OK);
  // A borrowed pointer; `run` keeps the reference and has to stay in scope as long as `file` is
  // used.
  IPropertyObject* file = run.file.Get();
  EXPECT_EQ(TComPropertyObject(file).get_object(kPropOwner).get(), project.Get());
  EXPECT_EQ(GetPropertyByte(file, 15), 1) << "marked imported";
  EXPECT_EQ(Text(file, 1), "Site");
  EXPECT_EQ(TComPropertyObject(file).get_object(60).get(), project.Get());

  // A point element without "Name" whose id is unknown makes nothing.
  const auto points = Owned(file, &CLSID_HostPoint);
  // Stops the test on a mismatch, because the next lines index the vector; p1 and p2 borrow from
  // its references.
  ASSERT_EQ(Names(points), (std::vector<YString>{"P1", "P2"}));
  IPropertyObject* p1 = points[0].Get();
  IPropertyObject* p2 = points[1].Get();
  EXPECT_EQ(HandleOf(p1), 5u) << "the file id becomes the handle inside the file object";
  EXPECT_EQ(HandleOf(p2), 6u);

  // The layer's styles as written; the code's through the style flags.
  TComPropertyObject layer = Member(file, kPropOwner, CLSID_HostLayer, "Walls");
  ASSERT_TRUE(layer);
  EXPECT_EQ(Text(layer.get(), 16), "outer");
  EXPECT_EQ(GetPropertyULong(layer.get(), 9), 0xFFu);
  EXPECT_EQ(GetPropertyULong(layer.get(), 11), 0xFFFFFFFFu);
  EXPECT_EQ(GetPropertyByte(layer.get(), 7), 1);
  EXPECT_EQ(GetPropertyByte(layer.get(), 8), 2);
  TComPropertyObject code = Member(file, kPropOwner, CLSID_HostCode, "CP");
  ASSERT_TRUE(code);
  EXPECT_EQ(Text(code.get(), 4), "Control point");
  // Property 9 held the layer's colour 0xFF above. For the code's 'bylayer' it holds the flag
  // 0x80000000, not the 0xFFFFFFFF that the vocabulary's number for that word, -1, would give.
  EXPECT_EQ(GetPropertyULong(code.get(), 9), 0x80000000u);
  EXPECT_EQ(GetPropertyByte(code.get(), 7), 64);
  EXPECT_EQ(Text(code.get(), 64), "Walls");

  TComPropertyObject height = Member(code.get(), 40, CLSID_HostCodeAttribute, "Height");
  ASSERT_TRUE(height);
  EXPECT_EQ(height->is_CLSID(CLSID_HostNumberAttr), S_OK);
  EXPECT_EQ(GetPropertyByte(height.get(), 8), 5);
  EXPECT_EQ(GetPropertyByte(height.get(), 9), 1);
  EXPECT_EQ(height->IsValidProperty(3), S_FALSE) << "an empty default stays empty, not 0";
  TComPropertyObject kind = Member(code.get(), 40, CLSID_HostCodeAttribute, "Kind");
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->is_CLSID(CLSID_HostMenuAttr), S_OK);
  EXPECT_EQ(Text(kind.get(), 3), "b");
  // Starting at 0 makes a failed call fail the check as well. 'a,b,c' is split at its commas into
  // three items, and index 2 is the last because items count from 0.
  uint32_t entries = 0;
  kind->get_ValueDims(6, &entries);
  ASSERT_EQ(entries, 3u);
  EXPECT_EQ(GetPropertyString(kind.get(), 6, 2), "c");

  // The point: type bits ("GPS" sets none), layer, code with its value.
  EXPECT_EQ(GetPropertyULong(p1, 14), 0x30u);
  EXPECT_EQ(Text(p1, 64), "Walls");
  TComPropertyObjectSet codes(p1, 48, &CLSID_HostPointCode);
  ASSERT_EQ(codes.count(), 1u);
  TComPropertyObject point_code = codes.get_at(0);
  EXPECT_EQ(Text(point_code.get(), 1), "CP");
  EXPECT_EQ(Text(point_code.get(), 46), "1");
  EXPECT_EQ(Text(point_code.get(), 62), "B");
  // Property 20 leads from a use to its definition. Comparing pointers proves that the point's
  // code is tied to the very object made from the file's Code element, and its value further down
  // to that code's Height attribute.
  EXPECT_EQ(point_code.get_object(20).get(), code.get());
  TComPropertyObject value = Member(point_code.get(), 40, CLSID_HostCodeAttribute, "Height");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->is_CLSID(CLSID_HostNumberAttr), S_OK);
  EXPECT_DOUBLE_EQ(GetPropertyDouble(value.get(), 3), 1.5);
  EXPECT_EQ(value.get_object(20).get(), height.get());

  // Grid coordinates without a system are the ground case.
  TComPropertyObject record = TComPropertyObject(p1).get_object(75);
  ASSERT_TRUE(record);
  // The record points back to its point and carries the same type bits, 0x30.
  EXPECT_EQ(record.get_object(2).get(), p1);
  EXPECT_EQ(GetPropertyULong(record.get(), 14), 0x30u);

  // The picture sits beside the exchange file.
  const auto images = Owned(file, &CLSID_HostImage);
  ASSERT_EQ(images.size(), 1u);
  // The format follows the Format attribute, not the name's ending: the file is called p1.jpg.
  EXPECT_EQ(GetPropertyByte(images[0].Get(), 30), 1) << "bmp";
  EXPECT_EQ(Text(images[0].Get(), 15), folder.File("p1.jpg"));
  EXPECT_EQ(TComPropertyObject(images[0].Get()).get_object(2).get(), p1);
  EXPECT_EQ(HandleOf(images[0].Get()), 9u);

  // The design link refers to the point of id 5 of the same file.
  const auto links = Owned(file, &CLSID_HostDesignLink);
  ASSERT_EQ(links.size(), 1u);
  // Property 3 is the point referred to, property 4 the one whose element carries DesignPtId;
  // swapping them would reverse the link.
  EXPECT_EQ(TComPropertyObject(links[0].Get()).get_object(3).get(), p1);
  EXPECT_EQ(TComPropertyObject(links[0].Get()).get_object(4).get(), p2);

  // Latitude, longitude and an orthometric height.
  TComPropertyObject geodetic = TComPropertyObject(p2).get_object(74);
  ASSERT_TRUE(geodetic);
  ComPtr<IGeoCoordPoint> holder;
  // The result is not checked here; the test of `holder` below catches a missing interface.
  geodetic->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
  ASSERT_TRUE(holder);
  GeoCoordPoint position;
  ASSERT_EQ(holder->ReadCoordPoint(0, &position), S_OK);
  EXPECT_EQ(position.GetPresent(), geo::kPresentMask);
  EXPECT_TRUE(position.GetFlags() & geo::kOrthometricHeight);
  // The angle is stored in a unit of the position's own choice, so it is multiplied by that unit's
  // coefficient and compared in radians: 45.5 degrees is about 0.79412.
  EXPECT_NEAR(position.GetCoord(0) * GeoCoordPoint::AngularUnitCoef[position.GetAngularUnit()],
              45.5 * 3.14159265358979323846 / 180.0, 1e-12);
  EXPECT_DOUBLE_EQ(position.GetCoord(2), 300.0);
}

TEST_F(ImportTest, CamerasAreMadeByNameWithTheirMountingOffsets) {
  ComPtr<IPropertyObjectSet> cameras;
  KVCoGetClassCollection(CLSID_HostCamera, &cameras);
  // The class may already have cameras, so the test counts from here. The set is fetched only
  // once, so it must show cameras added later.
  const uint32_t before = cameras->count();
  ASSERT_EQ(ImportText(kSiteFile).committed, S_OK);
  ASSERT_EQ(ImportText(kSiteFile, 0, "again.xml").committed, S_OK);
  ASSERT_EQ(cameras->count(), before + 2) << "the same camera name in two whole files makes two cameras";
  ComPtr<IPropertyObject> camera;
  // Index `before` is the first place past the cameras present at the start. Both new cameras come
  // from the same text, so the checks hold for either.
  cameras->get_at(before, &camera);
  EXPECT_EQ(camera->is_CLSID(CLSID_HostInstrumentCamera), S_OK) << "\"DX\" makes an instrument camera";
  EXPECT_DOUBLE_EQ(GetPropertyDouble(camera.Get(), 30), 35.5);
  // DX arrives divided by 100, 1.2 becoming 0.012, while RXY keeps its 1.2 in property 26.
  EXPECT_DOUBLE_EQ(GetPropertyDouble(camera.Get(), 21), 0.012);
  EXPECT_DOUBLE_EQ(GetPropertyDouble(camera.Get(), 26), 1.2);
  uint32_t count = 0;
  camera->get_ValueDims(35, &count);
  ASSERT_EQ(count, 2u);
  EXPECT_DOUBLE_EQ(GetPropertyDouble(camera.Get(), 35, 1), -1.25);
  // `count` still holds 2 from the call above, so reading 0 shows that this call wrote it.
  camera->get_ValueDims(36, &count);
  EXPECT_EQ(count, 0u) << "no \"Distortion_P\" leaves no items";
}

TEST_F(ImportTest, EachFileIsOneUndoStepThatUndoRemovesAndItsObjectsBecomeTheSelection) {
  const uint32_t steps = Undo()->GetStepCount(false);
  const ImportRun run = ImportText(kSiteFile, 0, "north.xml");
  ASSERT_EQ(run.committed, S_OK);
  ASSERT_EQ(Undo()->GetStepCount(false), steps + 1);
  YString caption;
  Undo()->GetStepName(false, 0, &caption);
  EXPECT_EQ(caption, "Import north.xml");

  const std::vector<YString> selected = Selection();
  // Looks each name up separately, so the order of the selection is left open.
  for (const char* name : {"P1", "P2", "Walls", "CP", "Cam1"})
    EXPECT_NE(std::find(selected.begin(), selected.end(), name), selected.end()) << name;

  ASSERT_EQ(Undo()->UndoTo(nullptr), S_OK);
  // `run.file` still holds a reference, so the file object outlives the undo and can be asked for
  // its owner.
  EXPECT_FALSE(TComPropertyObject(run.file.Get()).get_object(kPropOwner)) << "the file's content left the project";
  EXPECT_TRUE(Owned(project.Get()).empty());
}

TEST_F(ImportTest, FlagNoUndoImportsWithoutAnUndoStep) {
  const uint32_t steps = Undo()->GetStepCount(false);
  const ImportRun run = ImportText(kSiteFile, 0x401);
  ASSERT_EQ(run.committed, S_OK);
  EXPECT_EQ(Undo()->GetStepCount(false), steps);
  // The points are reached from the project here, though the first test finds them under the file
  // object.
  EXPECT_EQ(Names(Owned(project.Get(), &CLSID_HostPoint)), (std::vector<YString>{"P1", "P2"}));
}

TEST_F(ImportTest, TheSameWholeFileTwiceGivesTwoSetsOfObjects) {
  ASSERT_EQ(ImportText(kSiteFile).committed, S_OK);
  ASSERT_EQ(ImportText(kSiteFile, 0, "second.xml").committed, S_OK);
  // Equal names and ids do not merge the imports: the second set follows the first in order.
  EXPECT_EQ(Names(Owned(project.Get(), &CLSID_HostPoint)), (std::vector<YString>{"P1", "P2", "P1", "P2"}));
}

TEST_F(ImportTest, AFileThatCannotBeReadImportsNothingAndSaysWhy) {
  const ImportRun missing = Import(folder.File("missing.xml"));
  EXPECT_TRUE(FAILED(missing.executed));
  const ImportRun no_root = ImportText("<Other status='Updated'/>");
  // Well-formed text with a foreign root gets a code of its own, apart from the failure for a file
  // that is not there.
  EXPECT_EQ(no_root.executed, kExchangeXMLNoRoot);
  EXPECT_TRUE(Owned(project.Get(), &CLSID_HostPoint).empty());
  EXPECT_FALSE(LogLines().empty());
}

}  // namespace
