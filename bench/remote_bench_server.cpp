#include "bench/remote_bench_server.h"

#include <filesystem>

#include "bench/bench_round.h"
#include "collaboration/messages/history_store.h"
#include "collaboration/messages/message_model.h"
#include "collaboration/server/remote_server_ids.h"
#include "collaboration/server/remote_server_window.h"
#include "collaboration/users/remote_user_ids.h"
#include "framework/values/typed_value.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/objcore/app_folders.h"
#include "platform/ui/dispatcher.h"
#include "project/object/project_ids.h"

namespace bench {

namespace {

// The host of the process: its folders, registry, modules and root
// environment, made once; every server job of the process lives in it.
struct Host {
  std::string dir;
  ComPtr<ILogStream> log;
  ComPtr<IUnknown> root;
  std::string problem;

  Host() {
    dir = bench::NewRunFolder("kvbench-remote-");
    if (dir.empty()) {
      problem = "no temporary folder";
      return;
    }
    SetUserDir(dir + "/user/");
    SetAppDir(dir + "/app/");
    std::filesystem::create_directories(dir + "/user");
    std::filesystem::create_directories(dir + "/jobs");
    setenv("KV_RUN_DIR", (dir + "/run").c_str(), 1);
    if (FAILED(kv::SetRegistryFile(dir + "/registry.reg"))) {
      problem = "no registry";
      return;
    }
    for (const char* module : {"VumoData", "KVProject"}) {
      if (FAILED(kv::RegisterComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/" + module + ".so"))) {
        problem = std::string("module ") + module + ": " + kv::LastLoaderError();
        return;
      }
    }
    RegisterHostObjectModel();
    kv::InstallHostClassResolver();
    if (FAILED(KVCoCreateLog("Host", &log)) || FAILED(KVCoCreateHostEnvironment(log.Get(), nullptr, &root)))
      problem = "no host environment";
  }
  ~Host() {
    root.Reset();
    log.Reset();
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

Host& TheHost() {
  static Host host;
  return host;
}

template <class I>
ComPtr<I> As(IUnknown* o) {
  ComPtr<I> out;
  if (o != nullptr) o->QueryInterface(IID_OF(I), out.AsVoidOut());
  return out;
}

}  // namespace

// The job, its environment and what was made for it, undone in reverse.
struct TRemoteBenchServer::Job {
  ComPtr<IPropertyObject> project;
  ComPtr<IUnknown> env;
  std::vector<ComPtr<IPropertyObject>> users;
  std::vector<ComPtr<IPropertyObject>> rights;
  std::string path;

  ~Job() {
    rights.clear();
    ComPtr<IPropertyObjectSet> set;
    if (SUCCEEDED(KVCoGetClassCollection(CLSID_RemoteUser, TheHost().root.Get(), &set)) && set) {
      for (auto& user : users) {
        set->erase(user.Get(), 1, nullptr);
        user->DestroyObject(0, nullptr);
      }
    }
    users.clear();
    for (auto set_of : {&GetMessages, &GetMessageUsers}) {
      ComPtr<IPropertyObjectSet> collection;
      if (SUCCEEDED(set_of(&collection)) && collection) collection->flush(0, nullptr);
    }
    if (ComPtr<IKorvelToolsProject> p = As<IKorvelToolsProject>(project.Get())) p->Close();
    project.Reset();
    env.Reset();
    // The next job starts with an empty history.
    std::error_code ignored;
    std::filesystem::remove(std::string(GetHistoryFilePath()), ignored);
  }
};

TRemoteBenchServer::TRemoteBenchServer() = default;

TRemoteBenchServer::~TRemoteBenchServer() {
  window_.reset();
  job_.reset();
}

bool TRemoteBenchServer::Start(const std::vector<std::string>& users, const std::string& password) {
  Host& host = TheHost();
  if (!host.problem.empty()) {
    error_ = host.problem;
    return false;
  }
  job_ = std::make_unique<Job>();
  job_->path = host.dir + "/jobs/" + jobName_ + ".kvp";
  if (FAILED(KVCoGetNewObj(CLSID_KorvelToolsProject, host.root.Get(), &job_->project)) || !job_->project) {
    error_ = "no job";
    return false;
  }
  KVCoCreateProjectEnvironment(host.root.Get(), job_->project.Get(), &job_->env);
  if (auto file = As<IKorvelToolsFile>(job_->project.Get())) file->SetEnvironment(job_->env.Get());
  job_->project->set_Value(1, TStoredBinValue::Text(job_->path.c_str()), 0, 0, nullptr);

  ComPtr<IPropertyObjectSet> remote_users;
  KVCoGetClassCollection(CLSID_RemoteUser, host.root.Get(), &remote_users);
  if (!remote_users) {
    error_ = "no remote users";
    return false;
  }
  for (const std::string& name : users) {
    ComPtr<IPropertyObject> user;
    ComPtr<IPropertyObject> right;
    if (FAILED(KVCoGetNewObj(CLSID_RemoteUser, host.root.Get(), &user)) ||
        FAILED(KVCoGetNewObj(CLSID_RemoteUsersRights, host.root.Get(), &right))) {
      error_ = "no user or right";
      return false;
    }
    user->set_Value(kRemoteName, TBinValue<YString>(YString(name)), 0, 1, nullptr);
    user->set_Value(kRemotePassword, TBinValue<YString>(YString(password)), 0, 1, nullptr);
    remote_users->insert(user.Get(), 1, nullptr, -1);
    right->set_Value(kRemoteName, TBinValue<YString>(YString(name)), 0, 0, nullptr);
    right->set_Object(kRemoteObject, user.Get(), 0, nullptr, -1);
    if (FAILED(right->set_Object(kRemoteFolder, job_->project.Get(), 1, nullptr, -1))) {
      error_ = "a right on the job";
      return false;
    }
    job_->users.push_back(user);
    job_->rights.push_back(right);
  }
  job_->project->set_Value(kServerTypeProperty, TStoredBinValue::Of(kBinUnsigned, uint32_t{1}), 0, 0, nullptr);

  TSIP::TConnectionSetup setup;
  setup.bindAddress = "127.0.0.1";
  setup.hostName = "127.0.0.1";
  setup.serverPort = 0;
  setup.clientPort = 0;
  setup.terminalOptions.emplace("FilePort", "0");
  window_ = std::make_unique<TRemoteServerWnd>(job_->project.Get(), nullptr, job_->env.Get(), nullptr, setup);
  if (FAILED(window_->Init()) || !window_->IsListening()) {
    error_ = "the server window does not listen";
    return false;
  }
  if (window_->UserCounts().size() != users.size()) {
    error_ = "the server admits " + std::to_string(window_->UserCounts().size()) + " users, not " +
             std::to_string(users.size());
    return false;
  }
  return true;
}

uint16_t TRemoteBenchServer::Port() const { return window_ ? window_->ListeningPort() : 0; }

void TRemoteBenchServer::Pump(std::chrono::milliseconds patience) {
  kvui::PumpUntil([] { return false; }, static_cast<uint32_t>(patience.count()));
}

TRemoteBenchServer::History TRemoteBenchServer::CountHistory() const {
  History counted;
  ComPtr<IPropertyObjectSet> messages;
  if (FAILED(GetMessages(&messages)) || !messages) return counted;
  for (uint32_t i = 0, n = messages->count(); i < n; ++i) {
    ComPtr<IPropertyObject> message;
    if (messages->get_at(i, &message) != S_OK || !message) continue;
    const MessageFields fields = ReadMessage(message.Get());
    if (fields.direction != kMessageTransit) continue;
    ++counted.transit;
    if (fields.sended) ++counted.sent;
  }
  return counted;
}

}  // namespace bench
