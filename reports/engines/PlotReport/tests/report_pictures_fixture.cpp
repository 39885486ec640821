/*
 * Builds a complete private host for each test and runs report items in it. SetUp redirects the
 * temporary folder, application folder and registry before it registers the modules and loads the
 * job, and TearDown takes this apart in reverse dependency order. Run is the centre: it makes a
 * session, waits for its worker and collects the item file. Environment variables, registry file,
 * clock, views and file size limit belong to the process, so whatever is changed here must also be
 * put back here.
 */
#include "report_pictures_fixture.h"

#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <numbers>
#include <thread>

#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/views/host_view.h"
#include "platform/host/views/property_object_view.h"
#include "platform/objcore/app_folders.h"
#include "platform/reportcore/item_handover.h"
#include "platform/ui/clock.h"
#include "platform/host/views/tests/view_test_job.h"

namespace report_pictures {

using namespace kv::views::testing;

namespace fs = std::filesystem;

namespace {

// Falls back to the unresolved path when the file does not exist, so that the loader reports the
// error with a usable name.
std::string ModulePath(const char* name) {
  char real[PATH_MAX];
  const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/" + name + ".so";
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

// Registers a module by calling its exported DllRegisterServer; a module without that export gives
// E_FAIL.
HRESULT RegisterModule(const char* name) {
  void* module = nullptr;
  HRESULT hr = kv::LoadComModule(ModulePath(name), &module);
  if (FAILED(hr)) return hr;
  auto fn = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
  return fn != nullptr ? fn() : E_FAIL;
}

// An unset variable and an empty one both read as "", and RestoreEnv turns that back into unset.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void RestoreEnv(const char* name, const std::string& value) {
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
}

}  // namespace

void ReportPictures::SetUp() {
  // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/kvpictures-XXXXXX";
  dir_ = mkdtemp(tmpl);
  app_dir_ = dir_ / "app";
  temp_dir_ = dir_ / "temp";
  fs::create_directories(app_dir_ / "reports");
  fs::create_directories(temp_dir_);
  saved_tmpdir_ = Env("TMPDIR");
  saved_app_dir_ = Env("KV_APP_DIR");
  setenv("TMPDIR", temp_dir_.c_str(), 1);
  setenv("KV_APP_DIR", (app_dir_.string() + "/").c_str(), 1);
  // Must come before the modules are registered, so that their entries go into the test's own
  // registry file. A failed assertion here skips the test body, but TearDown still runs.
  ASSERT_EQ(kv::SetRegistryFile((dir_ / "registry.reg").string()), S_OK);
  ASSERT_EQ(RegisterModule("PlotReport"), S_OK) << kv::LastLoaderError();
  ASSERT_EQ(RegisterModule("EmblemReport"), S_OK) << kv::LastLoaderError();
  kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
  KVCoCreateLog("Host", &log_);
  KVCoCreateHostEnvironment(log_.Get(), nullptr, &root_);
  ASSERT_EQ(fixture_.Load(JobFixture(), root_.Get()), S_OK) << fixture_.Error();
  // Handle 1 is the Job object of JobFixture. The pointer is borrowed from the fixture and is not
  // to be used after DestroyAll.
  job_ = fixture_.Object(1);
  PositionJobPoints(fixture_, root_.Get());
}

void ReportPictures::TearDown() {
  // Views go first, since they show objects that the next line destroys; the root environment is
  // released after both.
  kv::views::CloseAllViews();
  fixture_.DestroyAll();
  root_.Reset();
  log_.Reset();
  kvui::SetClock(nullptr);
  kv::SetRegistryFile("");
  RestoreEnv("TMPDIR", saved_tmpdir_);
  RestoreEnv("KV_APP_DIR", saved_app_dir_);
  std::error_code ignored;
  // Gives the owner full rights again in case a test took them away, as remove_all could not empty
  // the folder otherwise. Errors are ignored because cleaning up must not fail a test.
  fs::permissions(app_dir_ / "reports", fs::perms::owner_all, ignored);
  fs::remove_all(dir_, ignored);
}

ComPtr<IReportEngine> ReportPictures::Engine(REFCLSID clsid) {
  ComPtr<IReportEngine> engine;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IReportEngine), engine.AsVoidOut()), S_OK);
  return engine;
}

HRESULT ReportPictures::SetOption(IReportEngine* engine, int32_t id, uint32_t value) {
  ComPtr<IPropertyObject> options = ComPtr<IReportEngine>(engine).As<IPropertyObject>();
  return options->set_Value_raw(id, &value, sizeof value, 0, nullptr);
}

HRESULT ReportPictures::SetFlag(IReportEngine* engine, int32_t id, uint8_t value) {
  ComPtr<IPropertyObject> options = ComPtr<IReportEngine>(engine).As<IPropertyObject>();
  return options->set_Value_raw(id, &value, sizeof value, 0, nullptr);
}

// If no session is made or it does not start, the fields not reached keep their E_FAIL defaults,
// so a caller should check started before it relies on ended or item_file.
RunResult ReportPictures::Run(IReportEngine* engine, bool on_job) {
  RunResult result;
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  if (on_job) selection.insert(job_, true);
  ComPtr<IEngineSession> session;
  // Without the job the run is on the root environment's (none).
  const HRESULT made =
      engine->CreateReportEngineSession(on_job ? selection.get() : nullptr, root_.Get(), 0, nullptr, &session);
  EXPECT_EQ(made, S_OK);
  if (!session) return result;
  result.started = session->StartSession(root_.Get(), log_.Get());
  if (result.started == S_OK) {
    // Polls in real time, whatever the virtual clock says, and gives up after 2000 waits of 5 ms,
    // about 10 seconds, so a stuck worker cannot hang the tests.
    for (int i = 0; i < 2000 && session->IsFinished() != S_OK; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    uint8_t percent = 0;
    result.ended = session->GetProgressState(&percent);
    // A finished worker reports 100 percent on success and 50 on failure.
    EXPECT_EQ(percent, result.ended == S_OK ? 100 : 50);
    EXPECT_EQ(session->GetProgressState(nullptr), E_POINTER);
    session->EndSession(1);
  }
  YString item_file;
  // Asked for even when the start failed; item_file is then empty unless the session has a file to
  // hand over.
  if (auto data = session.As<IDataObject>()) kv::report::TakeItemFile(data.Get(), &item_file);
  result.item_file = item_file;
  return result;
}

RunResult ReportPictures::RunWithFileSizeLimit(IReportEngine* engine, uint64_t bytes) {
  struct rlimit before {};
  getrlimit(RLIMIT_FSIZE, &before);
  // By default this signal ends the process, so it is ignored before the limit is lowered and set
  // back to default once the limit is lifted.
  signal(SIGXFSZ, SIG_IGN);  // a refused write fails with EFBIG instead
  struct rlimit limited = before;
  // Lowers the soft limit alone; the hard limit stays, which is what allows an ordinary process to
  // raise it again afterwards. Until then the limit holds for all files the process writes.
  limited.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limited);
  const RunResult result = Run(engine);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, SIG_DFL);
  return result;
}

// The view's class id serves as the command id, and the selection holds the job the view is to
// open on.
HRESULT ReportPictures::RunViewCommand(REFCLSID view) {
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  set.insert(job_, true);
  return KVCoExecCommand(root_.Get(), view, set.get(), 0, 1, nullptr, nullptr, nullptr, false);
}

bool ReportPictures::ViewOpen(REFCLSID view) {
  ComPtr<IPropertyObjectView> found;
  return KVCoFindView(root_.Get(), job_, view, &found) == S_OK;
}

// Returns null when the view is not open. The view reference is released on return, so the handle
// is good only while the view stays open.
HWND ReportPictures::ViewWindow(REFCLSID view) {
  ComPtr<IPropertyObjectView> found;
  HWND window = nullptr;
  if (KVCoFindView(root_.Get(), job_, view, &found) == S_OK) found->get_Window(&window);
  return window;
}

// A missing file gives an empty vector, not an error.
std::vector<unsigned char> ReportPictures::ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> ReportPictures::Utf16File(const std::string& text) {
  std::vector<unsigned char> bytes = {0xFF, 0xFE};
  // Each character becomes its own byte followed by 0, so "A" is written as 41 00; this holds for
  // ASCII text only.
  for (unsigned char c : text) {  // the fragments are ASCII
    bytes.push_back(c);
    bytes.push_back(0);
  }
  return bytes;
}

}  // namespace report_pictures
