/*
 * Checks the helpers that read and write an object's properties by number, using live parts made
 * by NewPart. Values go in through SetPropertyRaw and come back through the typed readers, so the
 * tests cover the widths as well as the values. Other tests follow a link back to the object
 * holding it, sort coordinate cases and query interfaces. Readers given a null object or an absent
 * property must answer zero or empty.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/propobj/coordinate_system_classes.h"
#include "framework/propobj/property_access.h"
#include "framework/propobj/tests/test_part_classes.h"

namespace {

// An object of the ground-system class, made with the same templates.
class CTestGround : public TComObjectRoot, public TMapPropertyObject, public CPropertyObjectCoClass<CTestGround> {
 public:
  class Factory : public TMapPropertyObjectFactory_Obj<CTestGround> {
   public:
    // No InsertProperty follows Init, so the class adds no properties; the ground test just passes
    // the object as a system.
    HRESULT InitFactory() { return Init(nullptr, 0, "TestGround"); }
  };
  using FactoryClass = Factory;
  static const CLSID& GetObjectCLSID() { return CLSID_GroundCoordSystem; }
  KV_BEGIN_CATEGORY_MAP(CTestGround)
  KV_END_CATEGORY_MAP()
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
};

}  // namespace

TEST(PropertyAccess, TypedReadsTakeTheirOwnWidth) {
  TComPropertyObject part = NewPart("typed");
  IPropertyObject* o = part.get();
  // 70000 is 0x11170, so a read cut to 16 bits would give 0x1170. It is also above the 1000 that
  // ValidateCount allows, and is stored because a raw write goes to the setter without asking the
  // validator.
  const uint32_t count = 70000;
  const uint16_t flag = 0xBEEF;
  const double level = -12.625;
  const float ratio = 0.1f;
  ASSERT_EQ(SetPropertyRaw(o, 2, &count), S_OK);
  ASSERT_EQ(SetPropertyRaw(o, 8, &flag), S_OK);
  ASSERT_EQ(SetPropertyRaw(o, 6, &level), S_OK);
  ASSERT_EQ(SetPropertyRaw(o, 9, &ratio), S_OK);
  EXPECT_EQ(GetPropertyString(o, 1), "typed");
  EXPECT_EQ(GetPropertyULong(o, 2), count);
  EXPECT_EQ(GetPropertyUShort(o, 8), flag);
  // NewPart was given no owner, so folder_ was null in FinalConstruct and this byte is 0.
  EXPECT_EQ(GetPropertyByte(o, 4), 0);
  EXPECT_EQ(GetPropertyDouble(o, 6), level);
  // 0.1f is not the same number as the double 0.1, so the expected value must be widened from the
  // float.
  EXPECT_EQ(GetPropertyFloat(o, 9), static_cast<double>(ratio));
  EXPECT_EQ(ReadFloatProperty(o, 9), static_cast<double>(ratio));

  // A wider property read narrower keeps its low bytes and writes nothing
  // past the reader's value (the double 6 read as a 16-bit number).
  uint16_t low = 0;
  std::memcpy(&low, &level, sizeof low);
  EXPECT_EQ(GetPropertyUShort(o, 6), low);

  EXPECT_EQ(GetPropertyULong(nullptr, 2), 0u);
  EXPECT_EQ(GetPropertyString(nullptr, 1), "");
  EXPECT_EQ(GetPropertyULong(o, 77), 0u) << "a property the class lacks reads as zero";
  EXPECT_EQ(SetPropertyRaw(o, 3, &count), KV_E_READ_ONLY) << "the raw write's answer comes back";
}

TEST(PropertyAccess, RawWriteTakesTheNotifyFlagAndContext) {
  TComPropertyObject part = NewPart("before");
  POExecutionContext ctx;
  // The name "before" was written with a null context, so the rename below is the one unit counted
  // in this context.
  ASSERT_EQ(ctx.Init("rename", nullptr, nullptr, false), S_OK);
  const YString name = "after";
  ASSERT_EQ(SetPropertyRaw(part.get(), 1, &name, false, 0, &ctx), S_OK);
  EXPECT_EQ(ctx.UnitCount(), 1u) << "the change is recorded in the given context";
  ctx.Release(false, false);
  EXPECT_EQ(GetPropertyString(part.get(), 1), "before") << "and undone with it";
}

TEST(PropertyAccess, FirstReferencedObjectComesFromTheMembersOfFiftyFiveOrFiftySix) {
  TComPropertyObject target = NewPart("target"), first = NewPart("first"), second = NewPart("second");
  EXPECT_FALSE(GetFirstReferencedObject(target.get(), true));
  // The order of these two calls decides the result: both parts refer to target, and the one
  // linked earlier is returned.
  ASSERT_EQ(first->set_Object(55, target.get(), 0, nullptr, -1), S_OK);
  ASSERT_EQ(second->set_Object(55, target.get(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(GetFirstReferencedObject(target.get(), true).get(), first.get());
  EXPECT_EQ(GetObjectFromSet(target.get(), true).get(), first.get());
  EXPECT_FALSE(GetFirstReferencedObject(target.get(), false));
  EXPECT_FALSE(GetFirstReferencedObject(nullptr, true));
}

TEST(PropertyAccess, GroundCoordinateCaseByKindAndSystemClass) {
  ComPtr<IPropertyObject> ground;
  ASSERT_EQ(KVCreatePropertyObject(GetFactory<CTestGround>(), nullptr, &ground), S_OK);
  TComPropertyObject other = NewPart("grid");
  struct Case {
    IPropertyObject* system;
    int32_t kind;
    bool expected;
  };
  // Kinds 4, 8 and 16 are false, the last two even with the ground object. For kind 1 the system
  // decides: none or ground gives true, a part gives false. Kind 64 is tried without a system and
  // is true.
  for (const Case& c : {Case{ground.Get(), 8, false}, Case{nullptr, 8, false}, Case{nullptr, 4, false},
                        Case{ground.Get(), 16, false}, Case{nullptr, 1, true}, Case{ground.Get(), 1, true},
                        Case{other.get(), 1, false}, Case{nullptr, 64, true}})
    EXPECT_EQ(IsGroundCoordinateCase(c.system, c.kind), c.expected) << c.kind << " " << (c.system != nullptr);
}

TEST(PropertyAccess, InterfaceOfAPropertyObjectIsNullWhenAbsent) {
  TComPropertyObject part = NewPart("iface");
  EXPECT_TRUE(TPropertyObjectInterface<IKorvelToolsClassCategory>(part));
  EXPECT_FALSE(TPropertyObjectInterface<IEnvironmentAgent>(part.get()));
  EXPECT_FALSE(TPropertyObjectInterface<IKorvelToolsClassCategory>(static_cast<IPropertyObject*>(nullptr)));
}

TEST(PropertyAccess, UlongSettingsReadAnyIntegerWidthAndZeroWithoutAValue) {
  TComPropertyObject part = NewPart("options");
  IPropertyObject* o = part.get();
  const uint32_t count = 700;
  // The top bit is set, so a sign-extending read would give 0xFFFFBEEF instead of 0x0000BEEF.
  const uint16_t flag = 0xBEEF;
  ASSERT_EQ(SetPropertyRaw(o, 2, &count), S_OK);
  ASSERT_EQ(SetPropertyRaw(o, 8, &flag), S_OK);
  EXPECT_EQ(ReadUlongSetting(o, 2), count);
  EXPECT_EQ(ReadUlongSetting(o, 8, 0), 0xBEEFu) << "a narrower integer widens";
  EXPECT_EQ(ReadUlongSetting(o, 1), 0u) << "a text is no number";
  EXPECT_EQ(ReadUlongSetting(o, 77), 0u) << "no such property";
  EXPECT_EQ(ReadUlongSetting(nullptr, 2), 0u);
}
