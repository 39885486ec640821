#include "tools/samplejob/sample_job.h"

#include "exchangexml/export/exchange_xml_exporter.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/objcore/gps_time.h"
#include "platform/host/objects/host_values.h"
#include "tools/samplejob/sample_positions.h"

namespace {

// Handles: 1 job, 2-3 layers, 4-7 codes, 10-19 points, 20-21 GNSS
// occupations, 30 the static vector, 40-45 the total-station set-up, 50-54
// the level run. Angles are in radians, lengths in metres.
const char kSampleJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">survey-0759-3040.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">Control</p><p id="16">GNSS control and bench marks</p><p id="9">255</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="3"><p id="1">Topo</p><p id="16">Detail survey</p><p id="9">32768</p><ref id="50" h="1"/></obj>
  <obj class="Code" h="4"><p id="1">CP</p><p id="4">Control point</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Code" h="5"><p id="1">BM</p><p id="4">Bench mark</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Code" h="6"><p id="1">TREE</p><p id="4">Tree</p><ref id="64" h="3"/><ref id="50" h="1"/></obj>
  <obj class="Code" h="7"><p id="1">FENCE</p><p id="4">Fence corner</p><ref id="64" h="3"/><ref id="50" h="1"/></obj>
  <obj class="NumberAttr" h="8"><p id="1">Girth</p><p id="3">0.5</p><ref id="40" h="6"/></obj>

  <obj class="Point" h="10"><p id="1">0759</p><p id="16">GEONET station 0759</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="11"><p id="1">3040</p><p id="16">GEONET station 3040</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="12"><p id="1">STN1</p><p id="16">Total-station set-up</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="13"><p id="1">T1</p><ref id="64" h="3"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="14"><p id="1">T2</p><ref id="64" h="3"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="15"><p id="1">T3</p><ref id="64" h="3"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="16"><p id="1">BM1</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="17"><p id="1">TP1</p><ref id="64" h="3"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="18"><p id="1">BM2</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="PointCode" h="60"><p id="1">CP</p><p id="46">CP</p><ref id="48" h="10"/><ref id="20" h="4"/></obj>
  <obj class="PointCode" h="61"><p id="1">CP</p><p id="46">CP</p><ref id="48" h="11"/><ref id="20" h="4"/></obj>
  <obj class="PointCode" h="62"><p id="1">TREE</p><p id="46">TREE oak</p><ref id="48" h="13"/><ref id="20" h="6"/></obj>
  <obj class="NumberAttr" h="63"><p id="1">Girth</p><p id="3">0.75</p><ref id="40" h="62"/></obj>
  <obj class="PointCode" h="64"><p id="1">FENCE</p><p id="46">FENCE</p><ref id="48" h="14"/><ref id="20" h="7"/></obj>
  <obj class="PointCode" h="65"><p id="1">FENCE</p><p id="46">FENCE</p><ref id="48" h="15"/><ref id="20" h="7"/></obj>
  <obj class="PointCode" h="66"><p id="1">BM</p><p id="46">BM</p><ref id="48" h="16"/><ref id="20" h="5"/></obj>
  <obj class="PointCode" h="67"><p id="1">BM</p><p id="46">BM</p><ref id="48" h="18"/><ref id="20" h="5"/></obj>

  <obj class="GpsOccupation" h="20">
    <p id="15">0</p><p id="3">TRM29659.00</p><p id="4">0</p><p id="16">reference receiver</p>
    <ref id="2" h="10"/><ref id="50" h="1"/>
  </obj>
  <obj class="GpsOccupation" h="21">
    <p id="15">1</p><p id="3">TRM29659.00</p><p id="4">0</p><ref id="2" h="11"/><ref id="50" h="1"/>
  </obj>
  <obj class="StaticVector" h="30">
    <p id="19">-2022.9266</p><p id="20">468.6044</p><p id="21">-2610.2182</p><p id="60">12</p>
    <p id="62">120</p><p id="63">8</p><p id="64">0</p><p id="68">1.2</p><p id="69">1.9</p>
    <p id="90">0.0031</p><p id="91">0.0024</p><p id="92">0.0042</p><p id="100">64</p>
    <ref id="3" h="10"/><ref id="4" h="11"/><ref id="55" h="20"/><ref id="56" h="21"/><ref id="50" h="1"/>
  </obj>

  <obj class="TsOccupation" h="40">
    <p id="10">Total station</p><p id="3">1.562</p><ref id="2" h="12"/><ref id="50" h="1"/>
  </obj>
  <obj class="TsObservation" h="41">
    <p id="73">1</p><p id="5">1.8</p><p id="7">0</p><p id="10">1.5712326591078953</p><p id="11">142.318</p>
    <p id="16">backsight to 3040</p><ref id="2" h="11"/><ref id="23" h="40"/><ref id="50" h="1"/>
  </obj>
  <obj class="TsObservation" h="42">
    <p id="73">0</p><p id="5">1.5</p><p id="7">0.8726646259971648</p><p id="10">1.563291411011321</p><p id="11">23.417</p>
    <ref id="2" h="13"/><ref id="23" h="40"/><ref id="50" h="1"/>
  </obj>
  <obj class="TsObservation" h="43">
    <p id="73">0</p><p id="5">1.5</p><p id="7">1.9198621771937625</p><p id="10">1.5794234892875045</p><p id="11">31.052</p>
    <p id="65">1</p><ref id="2" h="14"/><ref id="23" h="40"/><ref id="50" h="1"/>
  </obj>
  <obj class="TsObservation" h="44">
    <p id="73">0</p><p id="5">1.5</p><p id="7">2.2689280275926285</p><p id="10">1.5800116652454268</p><p id="11">35.994</p>
    <ref id="2" h="15"/><ref id="23" h="40"/><ref id="50" h="1"/>
  </obj>

  <obj class="LevelRun" h="50"><p id="1">Run 1</p><p id="16">BM1 to BM2</p><ref id="50" h="1"/></obj>
  <obj class="LevelObservation" h="51">
    <p id="63">1</p><p id="10">1.4325</p><p id="11">32.1</p><p id="102">68.512</p><p id="35">0.0004</p>
    <ref id="2" h="16"/><ref id="23" h="50"/><ref id="50" h="1"/>
  </obj>
  <obj class="LevelObservation" h="52">
    <p id="63">2</p><p id="10">1.1873</p><p id="11">30.8</p><p id="35">0.0004</p>
    <ref id="2" h="17"/><ref id="23" h="50"/><ref id="50" h="1"/>
  </obj>
  <obj class="LevelObservation" h="53">
    <p id="63">1</p><p id="10">1.5502</p><p id="11">28.4</p><p id="35">0.0004</p>
    <ref id="2" h="17"/><ref id="23" h="50"/><ref id="50" h="1"/>
  </obj>
  <obj class="LevelObservation" h="54">
    <p id="63">2</p><p id="10">0.9821</p><p id="11">29.9</p><p id="35">0.0004</p>
    <ref id="2" h="18"/><ref id="23" h="50"/><ref id="50" h="1"/>
  </obj>
</objects>
)";

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

HRESULT PlaceOnWgs84(IPropertyObject* point, double lat, double lon, double height) {
  ComPtr<IPropertyObjectSet> datums;
  ComPtr<IPropertyObject> wgs84;
  HRESULT hr = KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums);
  if (SUCCEEDED(hr)) hr = datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  const GeoCoordPoint position(wgs84.As<IGeoCoordSystem>().Get(), lat * kRadiansPerDegree, lon * kRadiansPerDegree,
                               height, geo::kGeodeticComplete);
  ComPtr<IGeoCoordPoint> holder;
  hr = point->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
  return FAILED(hr) ? hr : holder->WriteCoordPoint(position);
}

TStoredBinValue TimeValue(TGPSTimeNS time) { return TStoredBinValue({kBinRecord, 8, 1}, &time); }

// The stations' positions from their RINEX headers (2005-04-02), as
// latitude, longitude and height on WGS84.
constexpr double k0759Latitude = 35.16087503880, k0759Longitude = 139.61383725278, k0759Height = 70.1535;
constexpr double k3040Latitude = 35.13206614047, k3040Longitude = 139.62430213017, k3040Height = 75.8027;


constexpr uint32_t kFirstPoint = 10, kLastPoint = 18;  // handles of the points

// Places the made-up points from 3040 and the job's own observations.
HRESULT PlaceMadeUpPoints(THostFixture& job, std::string& error) {
  const std::vector<SamplePosition> positions =
      SamplePositionsFrom(k3040Latitude, k3040Longitude, k3040Height, job.Object(40),
                          {job.Object(41), job.Object(42), job.Object(43), job.Object(44)},
                          {job.Object(51), job.Object(52), job.Object(53), job.Object(54)}, error);
  if (positions.empty()) return E_FAIL;
  for (const SamplePosition& p : positions) {
    IPropertyObject* point = nullptr;
    for (uint32_t handle = kFirstPoint; handle <= kLastPoint && point == nullptr; ++handle) {
      TStoredBinValue name;
      if (job.Object(handle)->get_Value(1, &name, 0) == S_OK && TextOf(name) == p.name) point = job.Object(handle);
    }
    if (point == nullptr) {
      error = "the sample has no point " + p.name;
      return E_FAIL;
    }
    if (HRESULT hr = PlaceOnWgs84(point, p.latitude, p.longitude, p.height); FAILED(hr)) {
      error = "the point " + p.name + " cannot be placed";
      return hr;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT WriteSampleSurveyJob(const std::string& path, IUnknown* environment, std::string& error, bool positioned) {
  THostFixture job;
  if (job.Load(kSampleJob, environment) != S_OK) {
    error = "the sample job does not load: " + job.Error();
    return E_FAIL;
  }
  CurrentContextState quiet(nullptr, false);
  HRESULT hr = PlaceOnWgs84(job.Object(10), k0759Latitude, k0759Longitude, k0759Height);
  if (SUCCEEDED(hr)) hr = PlaceOnWgs84(job.Object(11), k3040Latitude, k3040Longitude, k3040Height);
  if (FAILED(hr)) {
    error = "the stations cannot be placed on WGS84";
    return hr;
  }
  if (positioned && FAILED(hr = PlaceMadeUpPoints(job, error))) return hr;
  // The session: 00:00:00 to 00:59:30 GPS time, 120 epochs at 30 s.
  const TGPSTime start(2005, 4, 2, 0, 0, 0);
  const TGPSTimeNS begin(start.Seconds(), 0), end(start.Seconds() + 3570, 0), span(3570, 0);
  for (uint32_t occupation : {20u, 21u}) {
    job.Object(occupation)->set_Value(6, TimeValue(begin), 0, 0, nullptr);
    job.Object(occupation)->set_Value(7, TimeValue(end), 0, 0, nullptr);
  }
  job.Object(30)->set_Value(7, TimeValue(begin), 0, 0, nullptr);
  job.Object(30)->set_Value(8, TimeValue(span), 0, 0, nullptr);

  ExchangeXMLExporter exporter;
  const uint32_t written = exporter.ExportToFile(path, job.Object(1), environment, nullptr, nullptr, false);
  if (written != 0) {
    error = "the exporter could not write " + path + " (error " + std::to_string(written) + ")";
    return E_FAIL;
  }
  return S_OK;
}
