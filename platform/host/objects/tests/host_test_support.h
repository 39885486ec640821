// Shared by the object-model tests: an environment with an undo manager,
// the model registered, and small helpers to read and write properties.
#pragma once

#include <gtest/gtest.h>

#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_values.h"

struct HostModelTest : ::testing::Test {
  HostModelTest() {
    RegisterHostObjectModel();
    KVCoCreateEnvironment(true, &env);
  }
  IOleUndoManager* Manager() { return TEnvironment::From(env.Get())->GetUndoManager(); }
  ComPtr<IPropertyObject> New(REFCLSID clsid) {
    ComPtr<IPropertyObject> o;
    EXPECT_EQ(KVCoGetNewObj(clsid, env.Get(), &o), S_OK);
    if (o) fixture.Adopt(o.Get());
    return o;
  }
  ComPtr<IUnknown> env;
  THostFixture fixture;  // destroys what the test made, links and all
};

inline TStoredBinValue Text(const char* s) { return TStoredBinValue::Text(s); }
template <class V>
TStoredBinValue Of(uint32_t type, V v) {
  return TStoredBinValue::Of(type, v);
}
inline YString TextAt(IPropertyObject* o, int32_t id) {
  TStoredBinValue v;
  o->get_Value(id, &v, 0);
  return TextOf(v);
}
inline ComPtr<IPropertyObject> ObjectAt(IPropertyObject* o, int32_t id) {
  ComPtr<IPropertyObject> r;
  o->get_Object(id, &r, 0);
  return r;
}
inline std::vector<YString> KeysOf(IPropertyObjectSet* set) {
  std::vector<YString> keys;
  for (uint32_t i = 0; set && i < set->count(); ++i) {
    ComPtr<IPropertyObject> m;
    set->get_at(i, &m);
    keys.push_back(TextAt(m.Get(), 1));
  }
  return keys;
}
