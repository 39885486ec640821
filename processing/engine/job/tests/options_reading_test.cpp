// The job reads the run's options by property id, each with the width the
// options class holds it in; a value the object does not give keeps the
// default of a new options object.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "platform/framework/property_object.h"
#include "processing/engine/job/processing_option_ids.h"

namespace {

// Answers raw reads from stored bytes and records the ids asked for; a
// read of an id it does not hold fails.
class RawValues final : public IPropertyObject {
 public:
  template <class V>
  void Set(int32_t id, V value) {
    std::vector<uint8_t>& bytes = values_[id];
    bytes.resize(sizeof(V));
    std::memcpy(bytes.data(), &value, sizeof(V));
  }
  HRESULT get_Value_raw(int32_t id, void* data, int32_t) override {
    const auto it = values_.find(id);
    if (it == values_.end()) return E_INVALIDARG;
    std::memcpy(data, it->second.data(), it->second.size());
    return S_OK;
  }
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT get_Value(int32_t, yq_com::bin_value*, int32_t) override { return E_NOTIMPL; }
  HRESULT set_Value(int32_t, const yq_com::bin_value&, int32_t, BOOL, POExecutionContext*) override { return E_NOTIMPL; }
  HRESULT IsValidValue(int32_t, const yq_com::bin_value&, int32_t) override { return E_NOTIMPL; }
  HRESULT get_Object(int32_t, IPropertyObject**, int32_t) override { return E_NOTIMPL; }
  HRESULT set_Object(int32_t, IPropertyObject*, BOOL, POExecutionContext*, int32_t) override { return E_NOTIMPL; }
  HRESULT get_Members(int32_t, const GUID*, IPropertyObjectSet**) override { return E_NOTIMPL; }
  HRESULT get_ValueDims(int32_t, uint32_t*) override { return E_NOTIMPL; }
  uint32_t get_value_flags(int32_t) override { return 0; }
  HRESULT IsValidProperty(int32_t) override { return E_NOTIMPL; }
  HRESULT SetEmpty(int32_t, int32_t, BOOL, POExecutionContext*) override { return E_NOTIMPL; }
  HRESULT DestroyObject(BOOL, POExecutionContext*) override { return E_NOTIMPL; }
  HRESULT CopyObject(IPropertyObject*, uint32_t, POExecutionContext*) override { return E_NOTIMPL; }
  HRESULT get_Handle(uint32_t*) override { return E_NOTIMPL; }
  HRESULT set_Handle(uint32_t) override { return E_NOTIMPL; }
  HRESULT get_CLSID(GUID*) override { return E_NOTIMPL; }
  HRESULT is_CLSID(REFCLSID) override { return S_FALSE; }
  HRESULT is_GUID(REFGUID) override { return S_FALSE; }
  HRESULT SendEvent(int32_t, int32_t, uint32_t, IPropertyObject*, uint32_t) override { return E_NOTIMPL; }
  HRESULT SendPost(int32_t, int32_t, uint32_t, IUnknown*, uint32_t) override { return E_NOTIMPL; }
  HRESULT PostInit() override { return S_OK; }
  HRESULT set_Value_raw(int32_t, const void*, uint32_t, BOOL, POExecutionContext*) override { return E_NOTIMPL; }
  IPropertyObjectFactory* GetMapFactory() override { return nullptr; }
  TMapPropertyObjectImp* GetMapObject() override { return nullptr; }

 private:
  std::map<int32_t, std::vector<uint8_t>> values_;
};

TEST(JobOptionsRead, EachValueIsReadByItsIdAndWidth) {
  RawValues options;
  options.Set<int32_t>(8, -3);
  options.Set<uint8_t>(9, 1);
  options.Set<uint8_t>(13, 11);
  options.Set<uint8_t>(18, 3);
  options.Set<uint8_t>(19, 8);
  options.Set<uint8_t>(30, 2);
  options.Set<uint8_t>(31, 1);
  options.Set<double>(32, 250.5);
  options.Set<double>(33, -12.25);
  options.Set<double>(34, 950.0);
  options.Set<double>(35, 99.5);
  options.Set<uint8_t>(37, 1);
  options.Set<double>(38, 12.0);
  options.Set<double>(39, 1.5);
  options.Set<double>(40, 0.25);
  const TJobOptions o = ReadJobOptions(&options);
  EXPECT_EQ(o.elevation_mask, -3);
  EXPECT_EQ(o.sat_system, 1);
  EXPECT_EQ(o.static_engine, 11);
  EXPECT_EQ(o.stop_go_engine, 3);
  EXPECT_EQ(o.kinematic_engine, 8);
  EXPECT_EQ(o.tropo_model, 2);
  EXPECT_EQ(o.use_meteo_model, 1);
  EXPECT_EQ(o.tropo_height, 250.5);
  EXPECT_EQ(o.tropo_dry_temp, -12.25);
  EXPECT_EQ(o.tropo_pressure, 950.0);
  EXPECT_EQ(o.tropo_humidity, 99.5);
  EXPECT_EQ(o.use_estimate_zenith_path_delay, 1);
  EXPECT_EQ(o.ezpd_min_length, 12.0);
  EXPECT_EQ(o.ezpd_duration, 1.5);
  EXPECT_EQ(o.ezpd_duration_of_constant, 0.25);
}

TEST(JobOptionsRead, AValueTheObjectDoesNotGiveKeepsItsDefault) {
  RawValues options;
  options.Set<uint8_t>(30, 1);
  const TJobOptions o = ReadJobOptions(&options);
  EXPECT_EQ(o.tropo_model, 1);
  EXPECT_EQ(o.elevation_mask, 15);
  EXPECT_EQ(o.tropo_pressure, 1013.2);
  EXPECT_EQ(o.ezpd_duration_of_constant, 0.5);
}

}  // namespace
