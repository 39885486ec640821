#include "processing/engine/job/tests/job_fixture.h"

#include "platform/geo/coord_kinds.h"
#include "processing/engine/job/raw_epoch_probe.h"

namespace {

// The scripted raw data of the occupations a test made.
std::map<IPropertyObject*, std::pair<int32_t, bool>>* scripted_epochs = nullptr;

bool ScriptedEpochs(IPropertyObject* occupation, uint32_t* count, TRawEpochRecord* record) {
  const auto it = scripted_epochs->find(occupation);
  if (it == scripted_epochs->end() || it->second.first < 0) return false;
  *count = static_cast<uint32_t>(it->second.first);
  (*record)[24] = 1;  // one satellite
  // Its C/A signal, then its L1 phase signal when the epoch has phase.
  (*record)[200] = 0x10 | 0x80;
  (*record)[201] = 0x01;
  (*record)[228] = 0x10;
  (*record)[229] = it->second.second ? 0x02 : 0x01;
  return true;
}

}  // namespace

JobTest::JobTest() {
  scripted_epochs = &epochs_;
  SetRawEpochReader(&ScriptedEpochs);
  project_ = New(CLSID_HostProject);
  project_->set_Value(1, Text("/jobs/Sample Job.kvp"), 0, 0, nullptr);
  KVCoCreateLog("Processing", &log_);
}

JobTest::~JobTest() {
  SetRawEpochReader(nullptr);
  scripted_epochs = nullptr;
}

void JobTest::SetU8(IPropertyObject* o, int32_t id, uint8_t v) {
  ASSERT_EQ(o->set_Value(id, Of(kBinUnsigned, v), 0, 0, nullptr), S_OK) << id;
}
void JobTest::SetU32(IPropertyObject* o, int32_t id, uint32_t v) {
  ASSERT_EQ(o->set_Value(id, Of(kBinUnsigned, v), 0, 0, nullptr), S_OK) << id;
}
void JobTest::SetF64(IPropertyObject* o, int32_t id, double v) {
  ASSERT_EQ(o->set_Value(id, Of(kBinFloat, v), 0, 0, nullptr), S_OK) << id;
}
void JobTest::SetTime(IPropertyObject* o, int32_t id, TGPSTimeNS t) {
  ASSERT_EQ(o->set_Value_raw(id, &t, 0, 0, nullptr), S_OK) << id;
}
void JobTest::Join(IPropertyObject* observation, int32_t side, IPropertyObject* occupation) {
  ComPtr<IPropertyObjectSet> set;
  ASSERT_EQ(observation->get_Members(side, nullptr, &set), S_OK);
  ASSERT_EQ(set->insert(occupation, 0, nullptr, -1), S_OK);
}

ComPtr<IPropertyObject> JobTest::Point(const char* name, std::optional<std::array<double, 3>> xyz, uint32_t flags) {
  ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
  point->set_Value(1, Text(name), 0, 0, nullptr);
  point->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
  if (flags != 0) SetU32(point.Get(), 14, flags);
  if (xyz) {
    ComPtr<IPropertyObjectSet> datums;
    ComPtr<IPropertyObject> wgs84;
    EXPECT_EQ(KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums), S_OK);
    EXPECT_EQ(datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84), S_OK);
    ComPtr<IGeoCoordSystem> system;
    wgs84->QueryInterface(IID_OF(IGeoCoordSystem), system.AsVoidOut());
    ComPtr<IGeoCoordPoint> holder;
    point->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
    EXPECT_TRUE(holder);
    if (holder) {
      EXPECT_EQ(holder->WriteCoordPoint(
                    GeoCoordPoint(system.Get(), (*xyz)[0], (*xyz)[1], (*xyz)[2], geo::kCartesianComplete)),
                S_OK);
    }
  }
  return point;
}

ComPtr<IPropertyObject> JobTest::Source(const char* file_name) {
  ComPtr<IPropertyObject> source = New(CLSID_HostSourceRecord);
  source->set_Value(1, Text(file_name), 0, 0, nullptr);
  source->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
  return source;
}

ComPtr<IPropertyObject> JobTest::Antenna(const char* name) {
  ComPtr<IPropertyObject> antenna = New(CLSID_HostAntenna);
  antenna->set_Value(1, Text(name), 0, 0, nullptr);
  return antenna;
}

ComPtr<IPropertyObject> JobTest::Occupation(const TOccupationSpec& spec) {
  ComPtr<IPropertyObject> o = New(CLSID_HostGpsOccupation);
  o->set_Value(1, Text(spec.name), 0, 0, nullptr);
  o->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
  o->set_Value(53, Text(spec.receiver), 0, 0, nullptr);
  if (spec.point != nullptr) {
    EXPECT_EQ(o->set_Object(2, spec.point, 0, nullptr, -1), S_OK);
  }
  if (spec.antenna != nullptr) {
    EXPECT_EQ(o->set_Object(3, spec.antenna, 0, nullptr, -1), S_OK);
  }
  if (spec.source != nullptr) {
    EXPECT_EQ(o->set_Object(51, spec.source, 0, nullptr, -1), S_OK);
  }
  const TGPSTimeNS start(kDay + spec.start, 0), end(kDay + spec.end, 0);
  SetTime(o.Get(), 6, start);
  SetTime(o.Get(), 9, start);
  SetTime(o.Get(), 7, end);
  SetTime(o.Get(), 10, end);
  SetTime(o.Get(), 8, TGPSTimeNS(spec.end - spec.start, 0));
  SetU8(o.Get(), 15, spec.kind);
  SetU8(o.Get(), 99, spec.enabled);
  SetU32(o.Get(), 79, 30000);
  epochs_[o.Get()] = {spec.epochs, spec.phase_first};
  // The vector creator enters every occupation of the job into the index.
  index_.Register(o.Get());
  return o;
}

ComPtr<IPropertyObject> JobTest::Observation(const char* name, uint8_t flags, std::vector<IPropertyObject*> bases,
                                             std::vector<IPropertyObject*> rovers, IPropertyObject* base_point,
                                             IPropertyObject* rover_point, uint32_t time, REFCLSID clsid) {
  ComPtr<IPropertyObject> o = New(clsid);
  o->set_Value(1, Text(name), 0, 0, nullptr);
  o->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
  SetU8(o.Get(), 46, flags);
  for (IPropertyObject* b : bases) Join(o.Get(), 55, b);
  for (IPropertyObject* r : rovers) Join(o.Get(), 56, r);
  if (base_point != nullptr) o->set_Object(3, base_point, 0, nullptr, -1);
  if (rover_point != nullptr) o->set_Object(4, rover_point, 0, nullptr, -1);
  SetTime(o.Get(), 7, TGPSTimeNS(kDay + time, 0));
  return o;
}

ComPtr<IPropertyObject> JobTest::KinematicRun(const char* name, uint8_t flags, IPropertyObject* base,
                                              IPropertyObject* rover) {
  ComPtr<IPropertyObject> run = New(CLSID_HostKinematicObservation);
  run->set_Value(1, Text(name), 0, 0, nullptr);
  run->set_Object(kPropOwner, project_.Get(), 0, nullptr, -1);
  SetU8(run.Get(), 46, flags);
  if (base != nullptr) Join(run.Get(), 55, base);
  if (rover != nullptr) Join(run.Get(), 56, rover);
  return run;
}

ComPtr<IPropertyObject> JobTest::Ray(IPropertyObject* run, uint32_t element, IPropertyObject* base_point,
                                     IPropertyObject* point, TGPSTimeNS time) {
  ComPtr<IPropertyObject> ray = New(CLSID_HostAutoTopoObservation);
  ray->set_Value(1, Text(("ray " + std::to_string(element)).c_str()), 0, 0, nullptr);
  SetU32(ray.Get(), 58, element);
  EXPECT_EQ(ray->set_Object(57, run, 0, nullptr, -1), S_OK);
  if (base_point != nullptr) ray->set_Object(3, base_point, 0, nullptr, -1);
  if (point != nullptr) ray->set_Object(4, point, 0, nullptr, -1);
  EXPECT_EQ(ray->set_Value_raw(7, &time, 0, 0, nullptr), S_OK);
  return ray;
}

TJobRunInputs JobTest::Inputs(IObjectFilter* filter, bool whole_project) {
  TJobRunInputs run;
  run.project = project_.Get();
  run.filter = filter;
  run.index = &index_;
  run.log = TComLogStream(log_.Get());
  run.run_folder = run_folder_;
  run.whole_project = whole_project;
  return run;
}

std::vector<TLogLine> JobTest::LogLines() const {
  TLogSection section;
  KVCoGetLogSection(log_.Get(), &section);
  return section.lines;
}

std::vector<YString> JobTest::LogTexts() const {
  std::vector<YString> texts;
  for (const TLogLine& line : LogLines()) texts.push_back(line.text);
  return texts;
}
