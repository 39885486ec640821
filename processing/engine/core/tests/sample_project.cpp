/*
 * Sets up a project in a host environment and fills it by importing sample files, for tests to
 * inspect. The constructor builds the chain of log, root environment, project and project
 * environment, each step using the earlier ones. Import starts one session per file on the
 * environment's runner, pumps the dispatcher until none is left and then hands the project's
 * members to the fixture. The lookup functions read values, positions and log lines from the
 * outcome.
 */
#include "processing/engine/core/tests/sample_project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "framework/coords/coordinate_helpers.h"
#include "platform/com/loader.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/stored_value.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_values.h"
#include "platform/framework/object_sets.h"
#include "platform/host/trash.h"
#include "platform/ui/dispatcher.h"

namespace kvprocessing::testing {

namespace fs = std::filesystem;

fs::path SamplePath(const char* name) { return fs::path(KV_SAMPLES_DIR) / "gnss" / name; }

std::array<double, 3> HeaderPosition(const fs::path& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.find("APPROX POSITION XYZ") == std::string::npos) continue;
    // In a RINEX header the first 60 columns hold the values and the label follows, so the cut
    // leaves just the three numbers.
    std::istringstream values(line.substr(0, 60));
    std::array<double, 3> xyz{};
    values >> xyz[0] >> xyz[1] >> xyz[2];
    return xyz;
  }
  // All zeros stand for a file that cannot be opened or has no such header line.
  return {};
}

std::optional<std::array<double, 3>> CartesianOf(IPropertyObject* object) {
  ComPtr<IGeoCoordPoint> holder;
  if (FAILED(object->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut())) || !holder) return std::nullopt;
  GeoCoordPoint point;
  // An object can offer the interface and still hold no coordinates, so an empty point also ends
  // without a value.
  if (holder->ReadCoordPoint(0, &point) != S_OK || point.GetPresent() == 0) return std::nullopt;
  ComPtr<IGeoCoordSystem> wgs84;
  FindDatumSystemByName("WGS84").get()->QueryInterface(IID_OF(IGeoCoordSystem), wgs84.AsVoidOut());
  GeoCoordPoint xyz;
  // Converting to WGS84 Cartesian brings points stored in other forms or systems into one frame,
  // where Distance can compare them.
  if (!point.Convert(xyz, wgs84.Get(), geo::kFormCartesian, nullptr, nullptr)) return std::nullopt;
  return std::array<double, 3>{xyz.GetCoord(0), xyz.GetCoord(1), xyz.GetCoord(2)};
}

double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

float FloatAt(IPropertyObject* object, int32_t id) {
  float f = std::numeric_limits<float>::quiet_NaN();
  // Anything but S_OK gives NaN, even if the call wrote to f. NaN fails every ordered comparison,
  // so a missing value cannot slip through a tolerance check.
  return object->get_Value_raw(id, &f, 0) == S_OK ? f : std::numeric_limits<float>::quiet_NaN();
}

SampleProject::SampleProject() {
  // The object classes must be registered before the project is created by its class id below.
  RegisterHostObjectModel();
  KVCoCreateLog("Host", &log);
  EXPECT_EQ(KVCoCreateHostEnvironment(log.Get(), nullptr, &root), S_OK);
  EXPECT_EQ(KVCoGetNewObj(CLSID_HostProject, root.Get(), &project), S_OK);
  fixture.Adopt(project.Get());
  project->set_Value(1, TStoredBinValue::Text("/jobs/Sample Job.kvp"), 0, 0, nullptr);
  EXPECT_EQ(KVCoCreateProjectEnvironment(root.Get(), project.Get(), &env), S_OK);
}

SampleProject::~SampleProject() {
  // The environment is closed here while the member pointers still hold their objects, since they
  // are released only after this body. The null check covers an environment that was not created.
  if (TEnvironment* framework = TEnvironment::From(env.Get())) framework->Close();
  kv::EmptyTrash();
}

HRESULT SampleProject::Register(IEnvironmentAgent* agent) const { return KVCoRegisterAgent(env.Get(), agent); }

bool SampleProject::Import(std::initializer_list<const char*> names) {
  ComPtr<IImportFilter> filter;
  EXPECT_EQ(CoCreateInstance(CLSID_HostRinexImport, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IImportFilter),
                             filter.AsVoidOut()),
            S_OK);
  if (!filter) return false;
  THostEnvironment* host = THostEnvironment::From(env.Get());
  for (const char* name : names) {
    ComPtr<IPropertyObject> file = New(CLSID_HostFileObject);
    file->set_Value(4, TStoredBinValue::Text(SamplePath(name).string()), 0, 0, nullptr);
    ComPtr<IPropertyObjectSet> target;
    KVCoCreatePropertyObjectSet(nullptr, &target);
    target->insert(project.Get(), 0, nullptr, -1);
    ComPtr<IEngineSession> session;
    // The first file whose session cannot be created or started ends the import with false,
    // without pumping or adopting what earlier files brought.
    if (filter->CreateImportSession(file.Get(), target.Get(), env.Get(), 0, nullptr, &session) != S_OK) return false;
    if (host->Runner().Run(session.Get(), env.Get(), log.Get(), "Import") != S_OK) return false;
  }
  // Waiting for a running count of zero also covers sessions that agents start on this runner in
  // answer to the import. The limit is in milliseconds: 120000 is two minutes.
  const bool ended = kvui::PumpUntil([&] { return host->Runner().RunningCount() == 0; }, 120000);
  // Runs after a timeout too, so members that did arrive still reach the fixture.
  AdoptMembers();
  return ended;
}

void SampleProject::AdoptMembers() {
  ComPtr<IPropertyObjectSet> members;
  project->get_Members(kPropOwner, nullptr, &members);
  // A missing set gives no iterations. The walk covers all current members, so a second Import
  // passes those of the first to the fixture again.
  for (uint32_t i = 0; members && i < members->count(); ++i) {
    ComPtr<IPropertyObject> m;
    members->get_at(i, &m);
    fixture.Adopt(m.Get());
    ComPtr<IPropertyObject> antenna;
    m->get_Object(3, &antenna, 0);
    if (antenna) fixture.Adopt(antenna.Get());
  }
}

ComPtr<IPropertyObject> SampleProject::Member(REFCLSID clsid, const char* name) const {
  ComPtr<IPropertyObjectSet> members;
  project->get_Members(kPropOwner, &clsid, &members);
  for (uint32_t i = 0; members && i < members->count(); ++i) {
    ComPtr<IPropertyObject> m;
    members->get_at(i, &m);
    TStoredBinValue value;
    m->get_Value(1, &value, 0);
    // The first member with the name wins; without a match the returned pointer is null.
    if (TextOf(value) == name) return m;
  }
  return {};
}

ComPtr<IPropertyObject> SampleProject::New(REFCLSID clsid) {
  ComPtr<IPropertyObject> o;
  // A failure is recorded for the test but does not stop it, and the caller then gets a null
  // pointer.
  EXPECT_EQ(KVCoGetNewObj(clsid, env.Get(), &o), S_OK);
  if (o) fixture.Adopt(o.Get());
  return o;
}

std::vector<YString> SampleProject::LogTexts() const {
  TLogSection section;
  KVCoGetLogSection(log.Get(), &section);
  std::vector<YString> texts;
  // The walk calls itself, which needs a named std::function. A section's own lines come before
  // those of its children, so the order follows the nesting and not the time of logging.
  std::function<void(const TLogSection&)> walk = [&](const TLogSection& s) {
    for (const auto& line : s.lines) texts.push_back(line.text);
    for (const auto& child : s.sections) walk(child);
  };
  walk(section);
  return texts;
}

}  // namespace kvprocessing::testing
