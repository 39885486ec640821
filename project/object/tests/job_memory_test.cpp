// What a loaded job costs in memory, per point: a point with its coordinate
// record on WGS84 and its point code is three objects. The figure is the
// allocator's bytes in use after loading the job, less the same after
// loading an empty job. The bound has a margin of two over what was
// measured, so that the per-point cost cannot quietly grow back.
#include <cstdio>

#include "platform/geo/geo_coord_point.h"
#include "platform/objcore/heap_in_use.h"
#include "platform/storage/storage.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

using kv::HeapInUse;

constexpr int kPoints = 20000;
constexpr int32_t kPropCodeHolder = 48;
constexpr int32_t kPropLayer = 64;

class JobMemory : public ProjectModuleTest {
 protected:
  static ComPtr<IPersistFile> File(IPropertyObject* project) { return As<IPersistFile>(project); }

  // Points on two layers, each with a position on WGS84 and a code, as an
  // import makes them.
  void WriteJob(const std::string& path, int points) {
    ComPtr<IPropertyObjectSet> datums;
    ComPtr<IPropertyObject> wgs84;
    ASSERT_EQ(KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums), S_OK);
    ASSERT_EQ(datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84), S_OK);
    ComPtr<IGeoCoordSystem> system = As<IGeoCoordSystem>(wgs84.Get());
    ComPtr<IPropertyObject> job = NewProject();
    NewOwned(CLSID_HostLayer, job.Get(), "Roads");
    NewOwned(CLSID_HostLayer, job.Get(), "Trees");
    for (int i = 0; i < points; ++i) {
      ComPtr<IPropertyObject> point;
      ASSERT_EQ(KVCoGetNewObj(CLSID_HostPoint, env_.Get(), &point), S_OK);
      ASSERT_EQ(SetText(point.Get(), 1, ("P" + std::to_string(i)).c_str()), S_OK);
      ASSERT_EQ(point->set_Object(50, job.Get(), 0, nullptr, -1), S_OK);
      ASSERT_EQ(SetText(point.Get(), kPropLayer, i % 2 ? "Roads" : "Trees"), S_OK);
      GeoCoordPoint position(system.Get(), 0.61 + i * 1e-7, 2.43 + i * 1e-7, 70.0 + i % 100,
                             geo::kGeodeticComplete);
      position.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
      ASSERT_EQ(As<IGeoCoordPoint>(point.Get())->WriteCoordPoint(position), S_OK);
      ComPtr<IPropertyObject> code;
      ASSERT_EQ(KVCoGetNewObj(CLSID_HostPointCode, env_.Get(), &code), S_OK);
      ASSERT_EQ(SetText(code.Get(), 1, i % 3 ? "FENCE" : "TREE"), S_OK);
      ASSERT_EQ(code->set_Object(kPropCodeHolder, point.Get(), 0, nullptr, -1), S_OK);
    }
    ASSERT_EQ(File(job.Get())->Save(Wide(path).c_str(), 0), S_OK);
    CloseAll();
  }

  // Heap in use with the job at `path` loaded (the job stays open).
  size_t HeapWithLoaded(const std::string& path) {
    ComPtr<IPropertyObject> job = NewProject();
    EXPECT_EQ(File(job.Get())->Load(Wide(path).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
    return HeapInUse();
  }

  void CloseAll() {
    for (auto& o : made_) {
      if (ComPtr<IKorvelToolsProject> project = As<IKorvelToolsProject>(o.Get())) project->Close();
      DestroyWithOwned(o.Get());
    }
    made_.clear();
  }
};

TEST_F(JobMemory, ALoadedJobTakesLittleMemoryPerPoint) {
  const std::string empty = Path("empty.kvp"), full = Path("full.kvp");
  WriteJob(empty, 0);
  WriteJob(full, kPoints);

  const size_t with_empty = HeapWithLoaded(empty);
  CloseAll();
  const size_t with_full = HeapWithLoaded(full);
  const double per_point = (static_cast<double>(with_full) - static_cast<double>(with_empty)) / kPoints;
  CloseAll();
  std::printf("heap per loaded point: %.0f bytes\n", per_point);
  // Twice what was measured: the sanitizer counts the bytes asked for,
  // glibc's count includes its chunk headers.
#ifdef KV_ASAN
  constexpr double kBound = 2 * 701;
#else
  constexpr double kBound = 2 * 774;
#endif
  EXPECT_LT(per_point, kBound);
}

}  // namespace
