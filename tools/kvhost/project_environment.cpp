#include "tools/kvhost/project_environment.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/com/categories.h"
#include "platform/com/guid_text.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/host/host_environment.h"
#include "platform/ui/dispatcher.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/memory_refusal.h"
#include "tools/kvhost/session_output.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace {

// A command class as a user can find it: "Korvel.KmlExport.1 of the module
// KmlCmd.so", from the registry; its id where the registry names neither.
std::string CommandClassWords(const CLSID& clsid) {
  const std::string id = kv::GuidToText(clsid);
  try {
    std::shared_ptr<const kv::KeyTree> tree;
    if (FAILED(kv::ReadRegistry(&tree)) || !tree) return "the command class " + id;
    const std::string key = "CLSID\\" + id;
    const std::string progid = tree->GetText(key + "\\ProgID").value_or("");
    const std::string module = tree->GetText(key + "\\InprocServer32").value_or("");
    std::string words = "the command class " + (progid.empty() ? id : progid);
    if (!module.empty()) words += " of the module " + std::filesystem::path(module).filename().string();
    return words;
  } catch (const std::bad_alloc&) {
    return "the command class " + id;
  }
}

// The runners a handed session may be in: the project environment's and
// its root's (where commands hand sessions that belong to no job).
std::vector<TSessionRunner*> Runners(IUnknown* environment) {
  std::vector<TSessionRunner*> runners;
  if (THostEnvironment* host = THostEnvironment::From(environment)) {
    runners.push_back(&host->Runner());
    if (!host->IsRoot()) runners.push_back(&host->Root()->Runner());
  }
  return runners;
}

}  // namespace

ProjectEnvironment::~ProjectEnvironment() {
  if (!environment_) return;
  if (auto file = job_.As<IKorvelToolsFile>()) file->SetEnvironment(nullptr);
  if (TEnvironment* framework = TEnvironment::From(environment_.Get())) framework->Close();
}

HRESULT ProjectEnvironment::Open(IUnknown* root, IPropertyObject* job, std::ostream& err) {
  THostEnvironment* host = THostEnvironment::From(root);
  if (host == nullptr) return E_INVALIDARG;
  std::vector<CLSID> commands;
  kv::ClassesOfCategory(CATID_KorvelCommand, &commands);
  for (const CLSID& clsid : commands) {
    ComPtr<IUnknown> command;
    const HRESULT made = host->Root()->FindOrMakeObject(clsid, &command);
    // Without the memory for a module, the command would run without the
    // agents that watch the job as they do with enough: refused instead,
    // naming the command the user ran ("export") and the module it lacks.
    if (made == E_OUTOFMEMORY) {
      const std::string command = NamedCommandForMemoryRefusal();
      ReportFailure(err, "",
                    (command.empty() ? std::string("the job cannot be opened") : command + ": the command cannot run") +
                        " without " + CommandClassWords(clsid) + ", which cannot be made",
                    made);
      return made;
    }
    if (FAILED(made))
      Warn(err, CommandClassWords(clsid) + " cannot be made (" + Hex(made) + "); its agents do not watch the job");
  }
  HRESULT hr = KVCoCreateProjectEnvironment(root, job, &environment_);
  if (FAILED(hr)) return hr;
  root_ = root;
  job_ = job;
  if (auto file = job_.As<IKorvelToolsFile>()) file->SetEnvironment(environment_.Get());
  return S_OK;
}

void ProjectEnvironment::WaitForHandedSessions(ProgressDisplay& progress) {
  const std::vector<TSessionRunner*> runners = Runners(environment_.Get());
  const auto running_now = [&] {
    std::vector<ComPtr<IEngineSession>> running;
    for (TSessionRunner* runner : runners)
      for (auto& session : runner->RunningSessions()) running.push_back(session);
    return running;
  };
  constexpr const char* kWaiting = "Waiting for the job's sessions";
  // The line shows one session at a time, the oldest, from before the
  // runner polls again, so that none of its work goes by unseen.
  ComPtr<IEngineSession> shown;
  const auto show = [&](const std::vector<ComPtr<IEngineSession>>& running) {
    if (shown && std::none_of(running.begin(), running.end(), [&](const auto& s) { return s.Get() == shown.Get(); })) {
      progress.Done();
      shown.Reset();
    }
    if (running.empty()) return;
    if (!shown) shown = running.front();
    if (shown.Get() != running.front().Get()) return;
    uint8_t percent = 0;
    shown->GetProgressState(&percent);
    progress.Update(percent, SessionStatus(shown.Get(), kWaiting));
  };
  // A piece of work that ended well ends its line at 100 %, whatever it
  // last reported (the occupation filter's export says 50 % as it ends),
  // as it does for the sessions kvhost runs itself: the runner says when,
  // before the session's EndSession(commit), each time a session goes on.
  for (TSessionRunner* runner : runners)
    runner->SetEndingObserver([&](IEngineSession* session, bool commit) {
      if (commit && shown && session == shown.Get()) progress.Update(100, SessionStatus(session, kWaiting));
    });
  show(running_now());
  bool cancelled = false;
  kvui::PumpUntil(
      [&] {
        const std::vector<ComPtr<IEngineSession>> running = running_now();
        show(running);
        if (running.empty()) return true;
        if (StopRequested() && !cancelled) {
          cancelled = true;
          for (TSessionRunner* runner : runners)
            for (auto& session : runner->RunningSessions()) runner->Cancel(session.Get());
        }
        return false;
      },
      std::numeric_limits<uint32_t>::max());
  for (TSessionRunner* runner : runners) runner->SetEndingObserver({});
  progress.Done();
}

}  // namespace kvhost
