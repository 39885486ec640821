/*
 * Builds the table of class and property rows on first use and finds a class row in it by name or
 * class id. The property builders stack: each starts from a simpler one and overrides what
 * differs, so a Referrer row is a Members row, itself a Link row with a new kind and mirror. Both
 * lookups scan the finished table from the front and give null when nothing matches.
 */
#include "platform/host/objects/host_schema.h"

#include <cstring>

HostPropRow Val(int32_t id, const char* name, HostValueType type) {
  HostPropRow r;
  r.id = id;
  r.name = name;
  r.type = type;
  return r;
}

HostPropRow EnabledFlag(HostValueType type) { return Val(99, "Enabled", type).Initial("1"); }

HostPropRow Link(int32_t id, const char* name, const CLSID* cls) {
  HostPropRow r;
  r.id = id;
  r.name = name;
  r.kind = HostPropKind::kLink;
  r.cls = cls;
  return r;
}

// The text type is what lets the link be read and written by key; cls2 stays null when one class
// is enough.
HostPropRow Named(int32_t id, const char* name, HostLookup lookup, const CLSID* cls, const CLSID* cls2) {
  HostPropRow r = Link(id, name, cls);
  r.kind = HostPropKind::kNamedLink;
  r.type = HostValueType::kText;
  r.lookup = lookup;
  r.cls2 = cls2;
  return r;
}

HostPropRow Owner(const char* name) {
  HostPropRow r = Link(50, name);
  r.kind = HostPropKind::kOwner;
  return r;
}

// Keeps the owner kind under another id: HeldBy(30, "Line") owns through 30, not 50.
HostPropRow HeldBy(int32_t id, const char* name) {
  HostPropRow r = Owner(name);
  r.id = id;
  return r;
}

HostPropRow Members(int32_t id, const char* name, int32_t mirror, const CLSID* cls) {
  HostPropRow r = Link(id, name, cls);
  r.kind = HostPropKind::kMembers;
  r.mirror = mirror;
  return r;
}

HostPropRow Referrer(int32_t id, const char* name, int32_t mirror, const CLSID* cls) {
  HostPropRow r = Members(id, name, mirror, cls);
  r.newest_as_object = true;
  return r;
}

// Mirror is 0 because the gather function supplies the list.
HostPropRow Gathered(int32_t id, const char* name, const CLSID* cls, HostGather gather) {
  HostPropRow r = Members(id, name, 0, cls);
  r.gather = gather;
  r.read_only = true;
  return r;
}

HostPropRow HeldSet(int32_t id, const char* name, const CLSID* cls) {
  HostPropRow r = Link(id, name, cls);
  r.kind = HostPropKind::kSet;
  return r;
}

HostPropRow CrossRef(int32_t id, const char* name, const CLSID* cls) {
  HostPropRow r = Link(id, name, cls);
  r.kind = HostPropKind::kCrossRef;
  return r;
}

HostPropRow Derived(int32_t id, const char* name, HostValueType type, HostDerive derive) {
  HostPropRow r = Val(id, name, type);
  r.derive = derive;
  r.read_only = true;
  return r;
}

const std::vector<HostClassRow>& HostSchema() {
  // Built once and never changed afterwards, so row pointers handed out stay valid. The Append
  // functions must not call HostSchema themselves, as that would re-enter this initialisation.
  static const std::vector<HostClassRow> rows = [] {
    std::vector<HostClassRow> r;
    AppendJobAndCoordinateRows(r);
    AppendPointRows(r);
    AppendSurveyRows(r);
    AppendDrawingRows(r);
    return r;
  }();
  return rows;
}

const HostClassRow* FindHostClassRow(const char* name) {
  for (const HostClassRow& row : HostSchema())
    if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

const HostClassRow* FindHostClassRow(REFCLSID clsid) {
  for (const HostClassRow& row : HostSchema())
    if (row.clsid == clsid) return &row;
  return nullptr;
}
