// Shared by the exporter tests: the host model in an environment with an
// undo manager, a fixture project, and the written file read back as UTF-8
// text and checked by the outside tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "exchangexml/export/exchange_xml_exporter.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_folder.h"
#include "platform/framework/commands/object_handles.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/objects/host_values.h"

struct ExporterTest : ::testing::Test {
  ExporterTest() {
    RegisterHostObjectModel();
    KVCoCreateEnvironment(true, &env);
  }
  void Load(const char* xml) { ASSERT_EQ(fixture.Load(xml, env.Get()), S_OK) << fixture.Error(); }
  IPropertyObject* Obj(uint32_t handle) { return fixture.Object(handle); }
  ComPtr<IPropertyObject> New(REFCLSID clsid) {
    ComPtr<IPropertyObject> object;
    EXPECT_EQ(KVCoGetNewObj(clsid, env.Get(), &object), S_OK);
    if (object) fixture.Adopt(object.Get());
    return object;
  }
  // The object's handle in the handle map of the fixture's project (0: none).
  uint32_t ProjectHandleOf(IPropertyObject* object, uint32_t project = 1) {
    ComPtr<IObjectHandleMap> handles;
    uint32_t handle = 0;
    if (Obj(project) && SUCCEEDED(Obj(project)->QueryInterface(IID_OF(IObjectHandleMap), handles.AsVoidOut())))
      handles->GetHandleByObject(object, 0, 0, &handle);
    return handle;
  }
  ComPtr<IUnknown> env;
  THostFixture fixture;
  TempFolder folder;
};

inline TStoredBinValue TextValue(const char* text) { return TStoredBinValue::Text(text); }
template <class V>
TStoredBinValue Value(uint32_t type, V v) {
  return TStoredBinValue::Of(type, v);
}

// The file converted by iconv from UTF-16 (its byte-order mark read) to
// UTF-8.
inline std::string FileAsUtf8(const std::string& path) {
  return RunCommand("iconv -f UTF-16 -t UTF-8 '" + path + "'");
}

// True when xmllint reads the file without complaint and ElementTree
// parses its converted text.
inline ::testing::AssertionResult OutsideToolsAccept(const std::string& path) {
  int status = 0;
  const std::string lint = RunCommand("xmllint --noout '" + path + "' 2>&1", &status);
  if (status != 0) return ::testing::AssertionFailure() << "xmllint: " << lint;
  // The converted text still declares UTF-16: ElementTree gets it without
  // the declaration.
  const std::string parse = RunCommand("iconv -f UTF-16 -t UTF-8 '" + path +
                                           "' | python3 -c \"import sys, re, xml.etree.ElementTree as E; "
                                           "t = sys.stdin.buffer.read().decode('utf-8').lstrip(chr(0xFEFF)); "
                                           "t = re.sub(r'^<[?]xml[^>]*[?]>', '', t); "
                                           "print(E.fromstring(t).tag)\" 2>&1",
                                       &status);
  if (status != 0 || parse != "RData\n") return ::testing::AssertionFailure() << "ElementTree: " << parse;
  return ::testing::AssertionSuccess();
}
