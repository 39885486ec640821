/*
 * Drives a processing run synchronously for tests and reads back what it logged. The runner
 * reports its end through a callback, so the message loop is pumped until that callback has stored
 * a result; the two log readers are meant for use after that.
 */
#include "processing/engine/command/tests/command_run.h"

#include <functional>
#include <string>

#include "platform/framework/object_sets.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_environment.h"
#include "platform/ui/dispatcher.h"

namespace kvprocessing::testing {

namespace fs = std::filesystem;

namespace {
// Marks a run whose callback has not come yet. It must differ from every result a run can end
// with, or the wait would last the full 120000 ms and report E_ABORT.
constexpr HRESULT kNotEnded = MakeHResult(0x8000FFFEu);
constexpr const char* kRunFolderLine = "Create temporary processing files in ";
}  // namespace

HRESULT RunProcessingCommand(IPropertyObjectCommand* command, const SampleProject& job) {
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  selection.insert(job.project.Get(), false);
  ComPtr<IEngine> engine;
  if (FAILED(command->QueryInterface(IID_OF(IEngine), engine.AsVoidOut())) || !engine) return E_NOINTERFACE;
  ComPtr<IEngineSession> run;
  const HRESULT made = engine->CreateEngineSession(selection.get(), job.env.Get(), 0, &run);
  if (made != S_OK) return made;
  HRESULT done = kNotEnded;
  const HRESULT started = THostEnvironment::From(job.env.Get())
                              ->Runner()
                              .Run(run.Get(), job.env.Get(), job.log.Get(), "Processing",
                                   [&](HRESULT r) { done = r; });
  if (started != S_OK) return started;
  if (!kvui::PumpUntil([&] { return done != kNotEnded; }, 120000)) return E_ABORT;
  return done;
}

fs::path LastRunFolder(const SampleProject& job) {
  fs::path folder;
  // Later matches replace earlier ones, so the last run wins. A logged path of /tmp/a/SOL yields
  // /tmp/a; without a match the result is an empty path.
  for (const YString& line : job.LogTexts())
    if (line.rfind(kRunFolderLine, 0) == 0 && line.find("SOL") != YString::npos)
      folder = fs::path(line.substr(std::string(kRunFolderLine).size())).parent_path();
  return folder;
}

int LoggedWithKind(const SampleProject& job, const char* text, int32_t kind) {
  TLogSection root;
  KVCoGetLogSection(job.log.Get(), &root);
  int found = 0;
  // A std::function is used because the lambda has to call itself for nested sections.
  std::function<void(const TLogSection&)> walk = [&](const TLogSection& s) {
    for (const auto& line : s.lines) found += line.text == text && line.kind == kind;
    for (const auto& child : s.sections) walk(child);
  };
  walk(root);
  return found;
}

}  // namespace kvprocessing::testing
