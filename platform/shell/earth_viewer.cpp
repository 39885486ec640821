#include "platform/shell/earth_viewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/com/loader.h"
#include "platform/com/memory.h"
#include "platform/shell/com_object.h"
#include "platform/shell/desktop_opener.h"

namespace kvshell {
namespace {

// One started viewer; every reference handed out for it shares this.
struct Viewer {
  int number = 0;
  int not_ready_queries = 0;  // readiness queries still answered "not ready"
  int queries = 0;            // readiness queries asked
  pid_t asker = 0;            // the thread that asked last
  bool closed = false;
};

struct EarthState {
  std::mutex mu;
  bool installed = true;
  int ready_after = 0;
  HRESULT open_result = S_OK;
  int started = 0;
  std::shared_ptr<Viewer> running;
  std::vector<EarthOpen> opens;
};

EarthState& State() {
  static auto* state = new EarthState;  // viewers may be released from static destructors
  return *state;
}

std::atomic<bool> g_opener_enabled{false};

int64_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

class EarthApplication final : public ComObject<IApplicationGE> {
 public:
  explicit EarthApplication(std::shared_ptr<Viewer> viewer) : viewer_(std::move(viewer)) {}

  HRESULT IsInitialized(int32_t* ready) override {
    if (ready == nullptr) return E_POINTER;
    std::lock_guard lock(State().mu);
    *ready = 0;
    if (viewer_->closed) return RPC_E_DISCONNECTED;
    ++viewer_->queries;
    viewer_->asker = gettid();
    if (viewer_->not_ready_queries > 0) {
      --viewer_->not_ready_queries;
      return S_OK;
    }
    *ready = 1;
    return S_OK;
  }

  HRESULT OpenKmlFile(LPCOLESTR path, int32_t suppress_messages) override {
    const std::string file = path != nullptr ? Utf16ToUtf8(path) : std::string();
    HRESULT result = S_OK;
    {
      EarthState& state = State();
      std::lock_guard lock(state.mu);
      if (viewer_->closed) return RPC_E_DISCONNECTED;
      if (file.empty()) return E_INVALIDARG;
      state.opens.push_back({file, suppress_messages, FileSize(file), viewer_->number});
      result = state.open_result;
    }
    if (result == S_OK && g_opener_enabled) OpenWithDesktop(file);
    return result;
  }

 private:
  std::shared_ptr<Viewer> viewer_;
};

HRESULT CreateEarthApplication(REFIID riid, void** ppv) {
  std::shared_ptr<Viewer> viewer;
  {
    EarthState& state = State();
    std::lock_guard lock(state.mu);
    if (!state.installed) return REGDB_E_CLASSNOTREG;
    if (!state.running || state.running->closed) {
      state.running = std::make_shared<Viewer>();
      state.running->number = ++state.started;
      state.running->not_ready_queries = state.ready_after;
    }
    viewer = state.running;
  }
  return HandOut(new EarthApplication(std::move(viewer)), riid, ppv);
}

const bool g_viewer_registered = (kv::RegisterBuiltinClass(CLSID_ApplicationGE, CreateEarthApplication), true);

}  // namespace

std::vector<EarthOpen> EarthOpens() {
  (void)g_viewer_registered;
  std::lock_guard lock(State().mu);
  return State().opens;
}

void ResetEarthViewer() {
  EarthState& state = State();
  std::lock_guard lock(state.mu);
  if (state.running) state.running->closed = true;
  state.running.reset();
  state.installed = true;
  state.ready_after = 0;
  state.open_result = S_OK;
  state.started = 0;
  state.opens.clear();
}

void SetEarthViewerInstalled(bool installed) {
  std::lock_guard lock(State().mu);
  State().installed = installed;
}

void SetEarthViewerReadyAfter(int queries) {
  std::lock_guard lock(State().mu);
  State().ready_after = queries > 0 ? queries : 0;
}

int EarthViewerQueries() {
  std::lock_guard lock(State().mu);
  return State().running ? State().running->queries : 0;
}

pid_t EarthViewerAsker() {
  std::lock_guard lock(State().mu);
  return State().running ? State().running->asker : 0;
}

void CloseEarthViewer() {
  EarthState& state = State();
  std::lock_guard lock(state.mu);
  if (state.running) state.running->closed = true;
  state.running.reset();
}

void SetEarthViewerOpenResult(HRESULT result) {
  std::lock_guard lock(State().mu);
  State().open_result = result;
}

int EarthViewersStarted() {
  std::lock_guard lock(State().mu);
  return State().started;
}

void EnableEarthViewerOpener(bool enable) { g_opener_enabled = enable; }

}  // namespace kvshell
