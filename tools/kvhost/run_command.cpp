#include "tools/kvhost/run_command.h"

#include <cstdio>
#include <limits>
#include <optional>

#include "platform/com/loader.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/trash.h"
#include "platform/ui/answers_file.h"
#include "platform/ui/dispatcher.h"
#include "tools/kvhost/session_output.h"

namespace kvhost {

namespace {

struct RunOptions {
  std::string progid;
  int32_t sub_id = 0;
  std::vector<std::pair<std::string, std::string>> params;
  std::string answers;
};

std::optional<RunOptions> ParseRun(const std::vector<std::string>& args, std::ostream& err) {
  RunOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--command" || a == "--param" || a == "--answers") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--answers") {
        options.answers = v;
      } else if (a == "--param") {
        const size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0) {
          err << "kvhost: a parameter is NAME=VALUE: " << v << "\n";
          return std::nullopt;
        }
        options.params.emplace_back(v.substr(0, eq), v.substr(eq + 1));
      } else {
        const size_t colon = v.rfind(':');
        options.progid = v.substr(0, colon);
        if (colon != std::string::npos) {
          const std::string sub = v.substr(colon + 1);
          if (sub.empty() || sub.size() > 5 || sub.find_first_not_of("0123456789") != std::string::npos ||
              std::stoi(sub) > 0xFFFF) {
            err << "kvhost: not a sub-command number: " << sub << "\n";
            return std::nullopt;
          }
          options.sub_id = std::stoi(sub);
        }
      }
    } else {
      err << "kvhost: unexpected argument to run: " << a << "\n";
      return std::nullopt;
    }
  }
  if (options.progid.empty()) {
    err << "kvhost: run needs --command ProgID[:sub]\n";
    return std::nullopt;
  }
  return options;
}

HRESULT Run(const RunOptions& options, bool progress_bar, std::ostream& out, std::ostream& err) {
  if (!options.answers.empty()) {
    std::string error;
    if (!kvui::LoadAnswersFile(options.answers, &error)) {
      err << "kvhost: answers file " << options.answers << ": " << error << "\n";
      return E_INVALIDARG;
    }
  }
  kvui::SetPromptWarningSink([&err](const std::string& warning) { err << "kvhost: warning: " << warning << "\n"; });

  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(options.progid.c_str(), &clsid);
  if (FAILED(hr)) {
    err << "kvhost: no class is registered as " << options.progid << ": " << Hex(hr) << "\n";
    return hr;
  }
  ComPtr<IUnknown> root;
  hr = KVCoGetRootEnvironment(&root);
  if (FAILED(hr)) return hr;

  ComPtr<IPropStorage> storage;
  hr = KVCoCreatePropStorage(&storage);
  if (FAILED(hr)) return hr;
  for (const auto& [name, value] : options.params) {
    hr = storage->WriteValue(name, TStoredBinValue::Text(value));
    if (FAILED(hr)) {
      err << "kvhost: bad parameter name: " << name << "\n";
      return hr;
    }
  }
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);

  ComPtr<IUnknown> result;
  hr = KVCoExecCommand(root.Get(), clsid, selection.get(), options.sub_id, 0, nullptr, storage.Get(), &result, false);
  if (SUCCEEDED(hr) && result) {
    if (auto session = result.As<IEngineSession>()) {
      ComPtr<IUnknown> command;
      YString name;
      if (SUCCEEDED(KVCoFindObject(root.Get(), clsid, &command)))
        if (auto c = command.As<IPropertyObjectCommand>()) c->get_Name(options.sub_id, root.Get(), &name);
      result.Reset();
      hr = RunSessionToEnd(session.Get(), root.Get(), name, progress_bar, out);
    }
  }
  PrintHostLog(root.Get(), out);
  if (FAILED(hr)) err << "kvhost: " << options.progid << " failed: " << Hex(hr) << "\n";
  kvui::SetPromptWarningSink(nullptr);
  return hr;
}

}  // namespace

HRESULT RunCommandLine(const std::vector<std::string>& args, bool progress_bar, std::ostream& out,
                       std::ostream& err) {
  std::optional<RunOptions> options = ParseRun(args, err);
  if (!options) return E_INVALIDARG;
  const HRESULT hr = Run(*options, progress_bar, out, err);
  // Classes that keep a store of their own save it now.
  if (const HRESULT cleanup = KVCleanupPropertyObjectFactories(); FAILED(cleanup))
    err << "kvhost: warning: a class could not save its data: " << Hex(cleanup) << "\n";
  if (const size_t left = kv::EmptyTrash(); left != 0)
    err << "kvhost: warning: " << left << " trashed file(s) could not be deleted\n";
  return hr;
}

}  // namespace kvhost
