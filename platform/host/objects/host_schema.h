// The host's object model as data: one row per class and one per property.
// A single generic object class and one proxy kind per property kind serve
// every row, so a new class or property is a new row, not new code.
// Behaviours that data cannot say (derived values, the interfaces a class
// answers) are named by the row and live in host_behaviours.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/bin_value.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/ystring.h"

class THostObject;
struct IPropertyObject;
struct IPropertyObjectSet;

// How a value is held (type code and element size of its typed value).
enum class HostValueType : uint8_t {
  kNone,
  kU8,
  kBool,
  kU16,
  kU32,
  kU64,
  kI32,
  kF32,
  kF64,
  kText,
  kTime,    // TGPSTime, 4 bytes
  kTimeNS,  // TGPSTimeNS, two 32-bit words
  kGuid,
  kRect,
};
// Inline: every value a load takes asks it.
inline _bin_value_descr DescrOf(HostValueType type) {
  switch (type) {
    case HostValueType::kU8:
    case HostValueType::kBool: return {kBinUnsigned, 1, 1};
    case HostValueType::kU16: return {kBinUnsigned, 2, 1};
    case HostValueType::kU32: return {kBinUnsigned, 4, 1};
    case HostValueType::kU64: return {kBinUnsigned, 8, 1};
    case HostValueType::kI32: return {kBinSigned, 4, 1};
    case HostValueType::kF32: return {kBinFloat, 4, 1};
    case HostValueType::kF64: return {kBinFloat, 8, 1};
    case HostValueType::kText: return {kBinText, 0, 1};
    case HostValueType::kTime: return {kBinRecord, 4, 1};
    case HostValueType::kTimeNS: return {kBinRecord, 8, 1};
    case HostValueType::kGuid:
    case HostValueType::kRect: return {kBinRecord, 16, 1};
    case HostValueType::kNone: break;
  }
  return {kBinNone, 0, 1};
}

enum class HostPropKind : uint8_t {
  kValue,      // a stored value, or elements of one
  kLink,       // refers to one object
  kNamedLink,  // refers to one object; also read and written as its key text
  kOwner,      // 50: the owner, whose members view gathers the object
  kMembers,    // a live view of the objects whose property `mirror` refers here
  kSet,        // a set the object holds
  kCrossRef,   // a many-to-many set kept in step with the other end's set of the same id
};

// Where a named link looks a written text up.
enum class HostLookup : uint8_t {
  kNone,
  kOwnerMembers,     // among the members of this object's owner (50) of the row's classes
  kClassCollection,  // in the class collections of the row's classes
};

// How a value is written as text (its property class, host_property_classes.h):
// kPlain by its type; the others by the project's unit, precision and time
// display options.
enum class HostShown : uint8_t {
  kNone,          // no property class: the value's type writes it
  kPlain,         // by its type, registered so that readers find a class
  kLength,        // metres, shown in the project's linear unit
  kJobLength,     // held in the job's linear unit already (point coordinates)
  kAngle,         // radians, shown by the angular unit option
  kAngleDegrees,  // degrees, shown by the angular unit option (point angles)
  kScale,         // a dimensionless factor (scale factors)
  kTime,          // a TGPSTime or TGPSTimeNS, by the time display option
  kGpsMethod,     // GPS observation 46
  kOccupationMethod,  // GPS occupation 15
  kGpsSolution,   // GPS observation 60
  kAdjustment,    // GPS observation 100
  kTsKind,        // total-station observation 73
};

// A computed, read-only value.
using HostDerive = HRESULT (*)(THostObject* self, TStoredBinValue* out);
// The object a link reads while the object holds none of its own (out may
// stay null).
using HostDeriveLink = HRESULT (*)(THostObject* self, IPropertyObject** out);
// A read-only list computed at each reading.
using HostGather = HRESULT (*)(THostObject* self, IPropertyObjectSet** out);

struct HostPropRow {
  int32_t id = 0;
  const char* name = "";
  HostPropKind kind = HostPropKind::kValue;
  HostValueType type = HostValueType::kNone;
  uint32_t count = 1;      // elements: 1 single value, 0 any number, N exactly N
  uint32_t flags = 0;      // registered flags besides those of the kind
  int32_t mirror = 0;      // kMembers: the link id that gathers
  const CLSID* cls = nullptr;   // linked, gathered or looked-up class (null: any)
  const CLSID* cls2 = nullptr;  // a second looked-up class
  HostLookup lookup = HostLookup::kNone;
  const char* initial = nullptr;  // the value of a new object, as fixture text; on a link the key of
                                  // the object of the linked class's collection it starts with
  HostDerive derive = nullptr;
  bool read_only = false;
  // A change of this property is also event `raises` of other objects: of
  // the objects a link leaves and reaches, or, with `raises_on`, of the
  // object in this object's link `raises_on` (a derived value of theirs
  // follows from it, or it is a change of their child set).
  int32_t raises = 0;
  int32_t raises_on = 0;
  // kCrossRef: the object keeps in its link `end_point` the point (2) of
  // the set's first member (a GPS observation's base and rover points
  // follow its first base and rover occupations).
  int32_t end_point = 0;
  // A link to a point whose change the objects that keep it as their
  // `end_point` follow (a GPS occupation's point).
  bool followed_point = false;
  // kMembers: read as an object, the newest object that links here.
  bool newest_as_object = false;
  // Read through the object in link `forward_via` while that link is set:
  // with `forward_index`, element (value of forward_index) of the linked
  // object's property, read and written there; without it, the linked
  // object's value or set, read there only while this object holds none of
  // its own (host_forwarding.h).
  int32_t forward_via = 0;
  int32_t forward_index = 0;
  // A link that reads `link_fallback`'s object while it holds none of its
  // own; a write sets its own.
  HostDeriveLink link_fallback = nullptr;
  // kMembers: the list is `gather`'s, not a view of other objects' links.
  HostGather gather = nullptr;
  // One element count shared by every row of the class so marked: setting
  // the count of one sets it for all, new elements hold no value.
  bool shared_count = false;
  // A list of flags indexed by position (a GPS occupation's disabled
  // satellites, 101): an element past the end reads as 0, and a write past
  // the end first grows the list with zeros (one undo step shrinks it).
  bool zero_filled = false;
  HostShown shown = HostShown::kNone;

  HostPropRow& Flags(uint32_t f) { flags |= f; return *this; }
  HostPropRow& Initial(const char* text) { initial = text; return *this; }
  HostPropRow& ReadOnly() { read_only = true; return *this; }
  HostPropRow& Elements(uint32_t n) { count = n; return *this; }
  HostPropRow& Raises(int32_t event, int32_t on = 0) { raises = event; raises_on = on; return *this; }
  HostPropRow& EndPoint(int32_t link) { end_point = link; return *this; }
  HostPropRow& FollowedPoint() { followed_point = true; return *this; }
  HostPropRow& Forward(int32_t via, int32_t index = 0) { forward_via = via; forward_index = index; return *this; }
  HostPropRow& SharedCount() { shared_count = true; count = 0; return *this; }
  HostPropRow& ZeroFilled() { zero_filled = true; count = 0; return *this; }
  HostPropRow& Fallback(HostDeriveLink derive_link) { link_fallback = derive_link; return *this; }
  HostPropRow& Shown(HostShown how) { shown = how; return *this; }
};

// Row builders, so that the tables read as tables.
HostPropRow Val(int32_t id, const char* name, HostValueType type);
HostPropRow Link(int32_t id, const char* name, const CLSID* cls = nullptr);
HostPropRow Named(int32_t id, const char* name, HostLookup lookup, const CLSID* cls, const CLSID* cls2 = nullptr);
HostPropRow Owner(const char* name = "Owner");
// A link that holds its object as an owner does (point codes, code
// attributes, coordinate records, line vertices and a kinematic run's rays
// and epoch objects have nothing else that keeps them alive), so a copy of
// the holder takes copies of them along.
HostPropRow HeldBy(int32_t id, const char* name);
HostPropRow Members(int32_t id, const char* name, int32_t mirror, const CLSID* cls = nullptr);
// A members view that, read as an object, answers the newest of them (a
// value the host keeps in step with the other objects' links).
HostPropRow Referrer(int32_t id, const char* name, int32_t mirror, const CLSID* cls);
HostPropRow HeldSet(int32_t id, const char* name, const CLSID* cls = nullptr);
HostPropRow CrossRef(int32_t id, const char* name, const CLSID* cls = nullptr);
HostPropRow Derived(int32_t id, const char* name, HostValueType type, HostDerive derive);
// A survey object's "Enabled" (99): a new object is taken into processing,
// adjustment and reports until the user or a stored file says otherwise.
// Drawing classes use 99 for their own colour and do not take this row.
HostPropRow EnabledFlag(HostValueType type);
// A read-only list of objects of class cls, computed at each reading.
HostPropRow Gathered(int32_t id, const char* name, const CLSID* cls, HostGather gather);

// What a class answers besides its properties.
enum HostClassTrait : uint32_t {
  kTraitCollected = 0x1,        // a new object joins its class collection (and its collected bases')
  kTraitCoordSystem = 0x2,      // answers IGeoCoordSystem
  kTraitMetricUnit = 0x4,       // answers IMetricUnit
  kTraitHoldsPosition = 0x8,    // answers IGeoCoordPoint with a position of its own
  kTraitPositionByRecord = 0x10,  // answers IGeoCoordPoint through its coordinate records (74, 75)
  kTraitPictureData = 0x20,     // answers IPictureData (a stream of its picture file)
  kTraitSourceHandleMap = 0x40,  // answers ISrcHandle2ObjectMap (the stand-in project)
  kTraitObjectHandleMap = 0x80,  // answers IObjectHandleMap (the stand-in project)
  // Kept by the application's libraries, not by a job (coordinate systems,
  // units): a job file refers to one by its name, and reading the file
  // binds that name in the class collection instead of making a copy.
  kTraitLibrary = 0x100,
  kTraitUnitOptions = 0x200,  // answers IUnitOptionsUnits (the unit options)
  kTraitResidualStore = 0x400,  // answers IResidualStore and IAuxiliaryState over its property 120
  // A GPS occupation: IRawEpochSource over its source record's texts (51)
  // when it has raw data, IAntennaOffsets, and IGeoCoordPoint through the
  // coordinate record in its property 54.
  kTraitGpsOccupation = 0x800,
  // A grid system: IGeoCoordSystem with the grid form of its transverse
  // Mercator properties (40-44) over WGS84.
  kTraitGridSystem = 0x1000,
  kTraitGpsVector = 0x2000,  // answers IGpsVector over its 19, 20, 21
  kTraitImageIndex = 0x4000,  // answers IPropertyObjectImageIndex (host_drawing_faces.h)
  // Answers IGeoCoordPoint and IGeoCoordPointList over the vertices in its
  // property 2 (host_drawing_faces.h).
  kTraitVertexList = 0x8000,
};

struct HostClassRow {
  const char* name = "";       // the class's name in fixtures
  const char* type_name = "";  // the factory's type name
  CLSID clsid{};
  std::vector<const char*> bases;  // by name, listed before this row
  std::vector<HostPropRow> props;
  uint32_t traits = 0;
  const char* aggregate = nullptr;  // a class made with the object that serves the ids it lacks
  int32_t key = 1;
};

// The whole model, bases before the classes deriving from them.
const std::vector<HostClassRow>& HostSchema();
const HostClassRow* FindHostClassRow(const char* name);
const HostClassRow* FindHostClassRow(REFCLSID clsid);

// Parts of the table, one per area (host_schema_*.cpp).
void AppendJobAndCoordinateRows(std::vector<HostClassRow>& rows);
void AppendPointRows(std::vector<HostClassRow>& rows);
void AppendSurveyRows(std::vector<HostClassRow>& rows);
void AppendDrawingRows(std::vector<HostClassRow>& rows);
