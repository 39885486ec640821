// The occupation filter judged from outside: the sample RINEX files
// imported into a project environment through the host's import filter are
// filtered by the real rnx2rtkp, one session per file, with the position
// of each occupation near the station coordinates of its file's header;
// a fixed point keeps its coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "framework/coords/coordinate_helpers.h"
#include "platform/com/loader.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/log_stream.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/host/trash.h"
#include "platform/proccore/proccore.h"
#include "platform/ui/dispatcher.h"
#include "processing/engine/core/control_window.h"
#include "processing/engine/core/tests/session_strings.h"
#include "processing/engine/filter/occup_filter.h"
#include "processing/results/index/occup_index.h"

namespace {

namespace fs = std::filesystem;

fs::path Sample(const char* name) { return fs::path(KV_SAMPLES_DIR) / "gnss" / name; }

// APPROX POSITION XYZ of an observation file's header.
std::array<double, 3> HeaderPosition(const fs::path& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.find("APPROX POSITION XYZ") == std::string::npos) continue;
    std::istringstream values(line.substr(0, 60));
    std::array<double, 3> xyz{};
    values >> xyz[0] >> xyz[1] >> xyz[2];
    return xyz;
  }
  return {};
}

float FloatAt(IPropertyObject* o, int32_t id) {
  float f = std::numeric_limits<float>::quiet_NaN();
  return o->get_Value_raw(id, &f, 0) == S_OK ? f : std::numeric_limits<float>::quiet_NaN();
}

// The WGS84 X, Y, Z that an object holds through its coordinate point;
// none when it holds none.
std::optional<std::array<double, 3>> CartesianOf(IPropertyObject* object) {
  ComPtr<IGeoCoordPoint> holder;
  if (FAILED(object->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut())) || !holder) return std::nullopt;
  GeoCoordPoint point;
  if (holder->ReadCoordPoint(0, &point) != S_OK || point.GetPresent() == 0) return std::nullopt;
  ComPtr<IGeoCoordSystem> wgs84;
  FindDatumSystemByName("WGS84").get()->QueryInterface(IID_OF(IGeoCoordSystem), wgs84.AsVoidOut());
  GeoCoordPoint xyz;
  if (!point.Convert(xyz, wgs84.Get(), geo::kFormCartesian, nullptr, nullptr)) return std::nullopt;
  return std::array<double, 3>{xyz.GetCoord(0), xyz.GetCoord(1), xyz.GetCoord(2)};
}

double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

struct OccupationFilterImportTest : ::testing::Test {
  OccupationFilterImportTest() {
    RegisterHostObjectModel();
    if (kvproccore::FindTool().empty())
      ADD_FAILURE() << "rnx2rtkp (Debian package rtklib) must be on PATH for the occupation filter tests";
    EXPECT_TRUE(kvprocessing::RegisterControlWindowClass());
    KVCoCreateLog("Host", &log);
    EXPECT_EQ(KVCoCreateHostEnvironment(log.Get(), nullptr, &root), S_OK);
    EXPECT_EQ(KVCoGetNewObj(CLSID_HostProject, root.Get(), &project), S_OK);
    fixture.Adopt(project.Get());
    project->set_Value(1, Text("/jobs/Filter Job.kvp"), 0, 0, nullptr);
    EXPECT_EQ(KVCoCreateProjectEnvironment(root.Get(), project.Get(), &env), S_OK);
    EXPECT_EQ(CreateOccupFilter(project.Get(), nullptr, env.Get(), &index, &agent), S_OK);
    EXPECT_EQ(KVCoRegisterAgent(env.Get(), agent.Get()), S_OK);
  }
  ~OccupationFilterImportTest() override {
    if (TEnvironment* framework = TEnvironment::From(env.Get())) framework->Close();
    kv::EmptyTrash();
  }

  // Imports the files as the host does and waits for every session the
  // import led to.
  void Import(std::initializer_list<const char*> names) {
    ComPtr<IImportFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_HostRinexImport, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IImportFilter),
                               filter.AsVoidOut()),
              S_OK);
    THostEnvironment* host = THostEnvironment::From(env.Get());
    for (const char* name : names) {
      auto file = New(CLSID_HostFileObject);
      file->set_Value(4, Text(Sample(name).c_str()), 0, 0, nullptr);
      ComPtr<IPropertyObjectSet> target;
      KVCoCreatePropertyObjectSet(nullptr, &target);
      target->insert(project.Get(), 0, nullptr, -1);
      ComPtr<IEngineSession> session;
      ASSERT_EQ(filter->CreateImportSession(file.Get(), target.Get(), env.Get(), 0, nullptr, &session), S_OK);
      ASSERT_EQ(host->Runner().Run(session.Get(), env.Get(), log.Get(), "Import"), S_OK);
    }
    ASSERT_TRUE(kvui::PumpUntil([&] { return host->Runner().RunningCount() == 0; }, 120000))
        << "the import or a filter session did not end";
    Adopt();
  }
  void Adopt() {
    ComPtr<IPropertyObjectSet> members;
    project->get_Members(50, nullptr, &members);
    for (uint32_t i = 0; members && i < members->count(); ++i) {
      ComPtr<IPropertyObject> m;
      members->get_at(i, &m);
      fixture.Adopt(m.Get());
      if (auto antenna = ObjectAt(m.Get(), 3)) fixture.Adopt(antenna.Get());
    }
  }
  ComPtr<IPropertyObject> Member(REFCLSID clsid, const char* name) {
    ComPtr<IPropertyObjectSet> members;
    project->get_Members(50, &clsid, &members);
    for (uint32_t i = 0; members && i < members->count(); ++i) {
      ComPtr<IPropertyObject> m;
      members->get_at(i, &m);
      if (TextAt(m.Get(), 1) == name) return m;
    }
    return {};
  }
  ComPtr<IPropertyObject> New(REFCLSID clsid) {
    ComPtr<IPropertyObject> o;
    EXPECT_EQ(KVCoGetNewObj(clsid, env.Get(), &o), S_OK);
    if (o) fixture.Adopt(o.Get());
    return o;
  }
  std::vector<YString> LogTexts() const {
    TLogSection section;
    KVCoGetLogSection(log.Get(), &section);
    std::vector<YString> texts;
    std::function<void(const TLogSection&)> walk = [&](const TLogSection& s) {
      for (const auto& line : s.lines) texts.push_back(line.text);
      for (const auto& child : s.sections) walk(child);
    };
    walk(section);
    return texts;
  }

  kvprocessing::testing::SessionStrings strings;
  ComPtr<ILogStream> log;
  ComPtr<IUnknown> root, env;
  ComPtr<IPropertyObject> project;
  TOccupIndex index;
  ComPtr<IEnvironmentAgent> agent;
  THostFixture fixture;
};

TEST_F(OccupationFilterImportTest, EachImportedFileIsFilteredToAPositionNearItsHeaderStation) {
  Import({"07590920.05o", "30400920.05o"});
  for (const char* name : {"07590920.05o", "30400920.05o"}) {
    SCOPED_TRACE(name);
    auto occupation = Member(CLSID_HostGpsOccupation, name);
    ASSERT_TRUE(occupation);
    const float rms = FloatAt(occupation.Get(), 78);
    EXPECT_GT(rms, 0.0f) << "property 78 holds the RMS of the filtered position";
    EXPECT_LT(rms, 20.0f);
    const auto position = CartesianOf(occupation.Get());
    ASSERT_TRUE(position.has_value()) << "the occupation holds its filtered position";
    EXPECT_LT(Distance(*position, HeaderPosition(Sample(name))), 2.0);
  }
  EXPECT_TRUE(static_cast<TOccupFilter*>(agent.Get())->Pending().count() == 0);
}

TEST_F(OccupationFilterImportTest, AnOccupationOnAFixedPointIsFilteredButThePointKeepsItsCoordinates) {
  auto fixed = New(CLSID_HostPoint);
  fixed->set_Value(1, Text("3040"), 0, 0, nullptr);
  fixed->set_Object(50, project.Get(), 0, nullptr, -1);
  fixed->set_Value(14, Of(kBinUnsigned, uint32_t{0x10000}), 0, 0, nullptr);
  const auto before = CartesianOf(fixed.Get());

  Import({"30400920.05o"});
  auto occupation = Member(CLSID_HostGpsOccupation, "30400920.05o");
  ASSERT_TRUE(occupation);
  EXPECT_GT(FloatAt(occupation.Get(), 78), 0.0f);
  EXPECT_EQ(ObjectAt(occupation.Get(), 2).Get(), fixed.Get()) << "the import reuses the point of that name";
  EXPECT_FALSE(CartesianOf(occupation.Get()).has_value()) << "no position is written for a fixed point";
  EXPECT_EQ(CartesianOf(fixed.Get()), before);
  bool ignored = false;
  for (const YString& text : LogTexts()) ignored |= text.find(" (Ignored for fixed point)") != YString::npos;
  EXPECT_TRUE(ignored);
}

}  // namespace
