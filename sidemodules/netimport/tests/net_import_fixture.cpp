/*
 * Builds a host environment for the tests and drives the command in it as the host would. The
 * constructor prepares the user folder, the log, the root environment and a factory for scripted
 * pages. Load has to follow, since it creates the project environment that Place's callers,
 * SetServiceAddress, Execute and RunSessions work with. Execute runs the command and shows its
 * view through the view site; the remaining helpers read back what was logged, prompted or added
 * to the job. The destructor takes everything down in the reverse direction, views first.
 */
#include "sidemodules/netimport/tests/net_import_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "framework/coords/coordinate_helpers.h"
#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "framework/propobj/property_access.h"
#include "platform/com/registry.h"
#include "platform/framework/environment.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/views/module_view.h"
#include "platform/host/views/view_site.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/prompt_script.h"
#include "sidemodules/netimport/net_import_page.h"

namespace netimport::testing {
namespace {

// Walks depth first: a section's own name and lines come before those of its subsections. A line
// of kind 53 without text becomes "53:".
void CollectLines(const TLogSection& section, std::vector<std::string>& lines, std::vector<std::string>& names) {
  names.push_back(section.name);
  for (const TLogLine& line : section.lines) lines.push_back(std::to_string(line.kind) + ":" + line.text);
  for (const TLogSection& sub : section.sections) CollectLines(sub, lines, names);
}

}  // namespace

// Lowest byte first, then four zero bytes of nanoseconds: 1000000 is 0x000F4240 and gives
// "40420f0000000000". The buffer holds these 16 digits and the closing zero.
std::string TimeHex(uint32_t seconds) {
  char text[17];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x00000000", seconds & 0xFF, (seconds >> 8) & 0xFF,
                (seconds >> 16) & 0xFF, seconds >> 24);
  return text;
}

NetImportTest::NetImportTest() {
  // A static, so the resources are registered once per process although the constructor runs for
  // each test.
  static const bool registered = [] {
    RegisterModuleResources(GetModuleInstance(), KvModuleResources());
    return true;
  }();
  (void)registered;
  kv::SetRegistryFile("");
  kvui::ResetPromptScript();
  // A writable array, because mkdtemp replaces the X characters in place.
  char name[] = "/tmp/kv-netimport-XXXXXX";
  EXPECT_NE(mkdtemp(name), nullptr);
  user_dir_ = name;
  setenv("KV_USER_DIR", (user_dir_.string() + "/").c_str(), 1);
  RegisterHostObjectModel();
  KVCoCreateEnvironment(true, &load_env_);
  KVCoCreateLog("Job", &log_);
  KVCoCreateHostEnvironment(log_.Get(), nullptr, &root_);
  // The lambda captures this fixture, so the destructor must take the factory out again. A null
  // page stands for a machine that cannot show one. page_ follows the newest page without owning
  // it and must not be used once that page's element is gone.
  SetPageHostFactoryForTests([this](int, int) -> std::unique_ptr<kvweb::IPageHost> {
    if (!scripted_) return nullptr;
    auto page = std::make_unique<kvweb::TScriptedPageHost>();
    page_ = page.get();
    ++pages_made_;
    return page;
  });
  // Made directly, without going through the class registration.
  auto* command = new CComObject<CNetImportCmd>();
  command_ = static_cast<IPropertyObjectCommand*>(command);
}

NetImportTest::~NetImportTest() {
  // The order matters: views close while the environment still exists, and sessions are pumped
  // before env_ is cleared, since RunSessions returns at once without it.
  kv::views::CloseAllModuleViews();
  kvui::Pump();
  command_ = nullptr;
  // Waits ten seconds at most, so a session that hangs cannot block the whole run.
  RunSessions(10000);
  SetPageHostFactoryForTests(nullptr);
  env_ = nullptr;
  root_ = nullptr;
  fixture_.DestroyAll();
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(user_dir_, ignored);
  unsetenv("KV_USER_DIR");
}

void NetImportTest::Load(const std::string& xml) {
  ASSERT_EQ(fixture_.Load(xml, load_env_.Get()), S_OK) << fixture_.Error();
  // Handle 1 has to be the project in each job text loaded here.
  ASSERT_EQ(KVCoCreateProjectEnvironment(root_.Get(), Obj(1), &env_), S_OK);
}

void NetImportTest::Place(uint32_t handle, double latitude, double longitude, double height) {
  // Angles are stored in radians: 35.5 degrees become about 0.6196. The height is passed on as it
  // is.
  constexpr double kDegree = std::numbers::pi / 180.0;
  ComPtr<IGeoCoordPoint> position;
  ASSERT_EQ(Obj(handle)->QueryInterface(IID_OF(IGeoCoordPoint), position.AsVoidOut()), S_OK);
  ComPtr<IGeoCoordSystem> wgs84 = TPropertyObjectInterface<IGeoCoordSystem>(FindDatumSystemByName("WGS84"));
  ASSERT_EQ(position->WriteCoordPoint(GeoCoordPoint(wgs84.Get(), latitude * kDegree, longitude * kDegree, height,
                                                    geo::kGeodeticComplete)),
            S_OK);
}

ComPtr<IPropertyObjectSet> NetImportTest::Set(std::initializer_list<uint32_t> handles) {
  ComPtr<IPropertyObjectSet> set;
  KVCoCreatePropertyObjectSet(nullptr, &set);
  for (uint32_t handle : handles) set->insert(Obj(handle), 0, nullptr, -1);
  return set;
}

void NetImportTest::SetServiceAddress(const std::string& address) {
  ASSERT_EQ(WriteProperty(env_.Get(), kServiceAddressOption, TStoredBinValue::Text(address), CLSID_Options), S_OK);
}

HRESULT NetImportTest::Execute(std::initializer_list<uint32_t> handles, int32_t sub_id, IUnknown** view) {
  ComPtr<IUnknown> result;
  HRESULT hr = command_->CmdExecute(Set(handles).Get(), sub_id, 0, env_.Get(), nullptr, nullptr, &result);
  // Success without a result means that an open view was brought forward, so there is nothing to
  // show. Otherwise the outcome of showing replaces the command's own.
  if (hr == S_OK && result) {
    const ComPtr<IPropertyObjectViewSite> site = ViewSiteOf(env_.Get());
    // The view is filed under the first handle, so a list for which the command makes a view must
    // not be empty.
    hr = site ? site->ShowView(result.Get(), env_.Get(), Obj(*handles.begin()), CLSID_NetImportCmd) : E_NOINTERFACE;
  }
  // The reference goes to the caller even when showing the view failed.
  if (view != nullptr) *view = result.Detach();
  return hr;
}

std::vector<HWND> NetImportTest::Frames() { return kv::views::ModuleViewFrames(); }

CNetImportView* NetImportTest::ViewOf(IUnknown* view) {
  if (view == nullptr) return nullptr;
  ComPtr<INetImportView> face;
  if (FAILED(view->QueryInterface(IID_OF(INetImportView), face.AsVoidOut())) || !face) return nullptr;
  // The pointer carries no reference; it is good only while the caller holds the view.
  return face->View();
}

int NetImportTest::ErrorBoxes() const {
  int boxes = 0;
  for (const kvui::PromptRecord& prompt : kvui::PromptTranscript()) boxes += prompt.kind == "MessageBox" ? 1 : 0;
  return boxes;
}

bool NetImportTest::RunSessions(int timeout_ms) {
  THostEnvironment* host = env_ ? THostEnvironment::From(env_.Get()) : nullptr;
  // Without a project environment no session can be running, so this counts as finished.
  if (host == nullptr) return true;
  return kvui::PumpUntil([&] { return host->Runner().RunningCount() == 0; }, timeout_ms);
}

std::vector<std::string> NetImportTest::LogLines() const {
  TLogSection section;
  KVCoGetLogSection(log_.Get(), &section);
  std::vector<std::string> lines, names;
  CollectLines(section, lines, names);
  return lines;
}

std::vector<std::string> NetImportTest::SectionNames() const {
  TLogSection section;
  KVCoGetLogSection(log_.Get(), &section);
  std::vector<std::string> lines, names;
  CollectLines(section, lines, names);
  return names;
}

std::vector<std::string> NetImportTest::PointNames() {
  std::vector<std::string> names;
  ComPtr<IPropertyObjectSet> points;
  // A failed query and a job without points both give an empty list.
  if (FAILED(KVCoGetJobMembers(Obj(1), CLSID_HostPoint, &points)) || !points) return names;
  for (uint32_t i = 0; i < points->count(); ++i) {
    ComPtr<IPropertyObject> point;
    points->get_at(i, &point);
    names.push_back(GetPropertyString(point.Get(), 1));
  }
  return names;
}

}  // namespace netimport::testing
