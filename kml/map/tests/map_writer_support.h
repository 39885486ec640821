// Shared by the map-view writer tests: the host model with a fixture job,
// a map session over it writing into a fresh folder, and the outside judges
// of what it wrote (xmllint with the KML 2.1 schema, GDAL).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "framework/module/com_object.h"
#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "kml/map/kml_map_export_session.h"
#include "kml/tests/kml_test_support.h"
#include "platform/gdi/gdiplus.h"
#include "platform/framework/commands/prop_storage.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/yqcom.h"
#include "platform/objcore/gps_time.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"

#ifndef KV_KML_SCHEMA
#define KV_KML_SCHEMA "testdata/kml/kml21.xsd"
#endif

namespace kml_map_test {

// What the writer tests watch of a session: every progress value.
class TTestMapSession : public TKmlMapExportSession {
 public:
  using TKmlExportSession::ReadAltitudeOptions;
  using TKmlMapExportSession::WriteContent;
  void ProgressReported(uint16_t value) override { progress.push_back(value); }
  // What the run sets up for the icons: GDI+ and its PNG encoder.
  void StartIcons() { GetEncoderClsid("image/png", &png_encoder_); }
  std::vector<uint16_t> progress;
};

using kmltest::ReadFile;
inline ::testing::AssertionResult ValidKml(const std::string& path) { return kmltest::SchemaAccepts(path); }

inline TStoredBinValue TimeNS(TGPSTimeNS time) { return TStoredBinValue({kBinRecord, 8, 1}, &time); }
inline TStoredBinValue Time(TGPSTime time) { return TStoredBinValue({kBinRecord, 4, 1}, &time); }

// A job of host objects (kmltest::JobTest) and a map session writing
// into the test's folder.
struct MapWriterTest : kmltest::JobTest {
  MapWriterTest() : folder(JobTest::folder.Path()) { UseSession<TTestMapSession>(); }
  ~MapWriterTest() override { holder = nullptr; }
  // A fresh session of that kind for the next export.
  template <class Session>
  Session* UseSession() {
    auto* made = new CComObject<Session>();
    holder = static_cast<IEngineSession*>(made);
    session = made;
    return made;
  }
  void Set(uint32_t handle, int32_t id, const yq_com::bin_value& value, int32_t index = 0) {
    ASSERT_EQ(Obj(handle)->set_Value(id, value, index, 0, nullptr), S_OK) << "object " << handle << " property " << id;
  }
  // Options of the run: the keys given, nothing else.
  void Option(const char* key, bool value) { Store(key, TStoredBinValue::Of(kBinUnsigned, value)); }
  void Option(const char* key, int32_t value) { Store(key, TStoredBinValue::Of(kBinSigned, value)); }
  void Store(const char* key, const TStoredBinValue& value) {
    if (!storage) KVCoCreatePropStorage(&storage);
    storage->WriteValue(key, value);
  }

  // Runs the map writer on the job (handle 1) into `name`; answers its
  // result. The file, when written, is judged by the schema.
  HRESULT Export(const std::string& name = "map.kml") {
    path = folder + "/" + name;
    TFilterSessionArgs args;
    args.file_name = path;
    args.environment = env;
    args.storage = storage;
    session->SetFilterArguments(args);
    session->ReadAltitudeOptions();
    HRESULT hr = session->PrepareForWriting(Obj(1), path);
    if (FAILED(hr)) return hr;
    const Gdiplus::GdiplusStartupInput input;
    uintptr_t gdiplus = 0;
    if (Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr) != Gdiplus::Ok) gdiplus = 0;
    session->StartIcons();
    hr = session->WriteContent();
    if (gdiplus != 0) Gdiplus::GdiplusShutdown(gdiplus);
    if (hr == S_OK) {
      EXPECT_TRUE(ValidKml(path));
      text = ReadFile(path);
    }
    return hr;
  }
  // The text between the first "<tag>" after `after` and its end tag.
  std::string Between(const std::string& open, const std::string& close, size_t from = 0) const {
    const size_t start = text.find(open, from);
    if (start == std::string::npos) return "<none>";
    const size_t end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
  }
  size_t Count(const std::string& what) const {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  ComPtr<IPropStorage> storage;
  std::string folder;
  std::string path;
  std::string text;
  ComPtr<IEngineSession> holder;
  TTestMapSession* session = nullptr;
};

}  // namespace kml_map_test
