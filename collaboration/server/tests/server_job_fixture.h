// A server job in a host project environment, as the remote server sees
// it: the real KVProject job and the real VumoData users, groups, rights
// and messages, registered in a temporary registry; a virtual clock; the
// server window made here, in this process, with its terminal on a free
// loopback port. Transport clients log in over loopback.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "collaboration/messages/history_store.h"
#include "collaboration/messages/message_model.h"
#include "collaboration/server/remote_server_ids.h"
#include "collaboration/server/remote_server_window.h"
#include "collaboration/users/remote_user_ids.h"
#include "framework/values/typed_value.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/com/tests/registered_once.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/objcore/app_folders.h"
#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/prompt_script.h"
#include "project/KVProject.h"

// Gives a test a host environment of its own under a temporary folder and takes it apart
// afterwards. SetUp points the folders and the registry there, registers the modules and makes
// log_ and then root_, on which NewJob, New, User, Group and Grant build. OpenServerJob adds a job
// with its server window, and ServerLines reads back what the server logged. TearDown goes the
// other way: the window, the objects, the jobs, and only then root_ and log_. The folders, clock
// and registry are set for the whole process, so they are put back as well.
struct ServerJob {
  ComPtr<IPropertyObject> project;
  ComPtr<IUnknown> env;
};

class ServerJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kvserver-XXXXXX";
    dir_ = mkdtemp(tmpl);
    SetUserDir(dir_ + "/user/");
    SetAppDir(dir_ + "/app/");
    std::filesystem::create_directories(dir_ + "/user");
    std::filesystem::create_directories(dir_ + "/jobs");
    setenv("KV_RUN_DIR", (dir_ + "/run").c_str(), 1);
    // A derived fixture that needs real time calls this SetUp first and then sets the clock to
    // null, as SetAsideTest does; the other way round the virtual clock would win.
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(1'000'000, true));
    kvui::ResetPromptScript();
    ResetHistoryStoreState();
    // Comes before the loop, so that the modules register their classes in the temporary registry.
    ASSERT_EQ(kv::SetRegistryFile(dir_ + "/registry.reg"), S_OK);
    for (const char* module : {"VumoData", "KVProject"}) {
      const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/" + module + ".so";
      ASSERT_EQ(kv_testing::RegisterComModuleOnce(path), S_OK) << kv::LastLoaderError();
    }
    RegisterHostObjectModel();
    kv::InstallHostClassResolver();
    ASSERT_EQ(KVCoCreateLog("Host", &log_), S_OK);
    ASSERT_EQ(KVCoCreateHostEnvironment(log_.Get(), nullptr, &root_), S_OK);
  }

  void TearDown() override {
    // The window was built on raw pointers to the project and environment of job_, so it goes
    // before they are released below.
    window_.reset();
    for (auto& o : made_) o->DestroyObject(0, nullptr);
    made_.clear();
    for (REFCLSID clsid : {CLSID_RemoteUser, CLSID_RemoteUsersGroup}) {
      ComPtr<IPropertyObjectSet> set;
      if (FAILED(KVCoGetClassCollection(clsid, root_.Get(), &set)) || !set) continue;
      // Takes the first object again and again because the set shrinks: with three users, index 0
      // is read three times. An index counting up would skip every other one.
      while (set->count() > 0) {
        ComPtr<IPropertyObject> o;
        set->get_at(0, &o);
        set->erase(o.Get(), 1, nullptr);
        o->DestroyObject(0, nullptr);
      }
    }
    // Both getters take no environment, so the sets do not go away with root_; what a test left in
    // them is flushed here.
    for (auto set_of : {&GetMessages, &GetMessageUsers}) {
      ComPtr<IPropertyObjectSet> set;
      if (SUCCEEDED(set_of(&set)) && set) set->flush(0, nullptr);
    }
    // A job never made, or one the test closed and cleared itself, has a null project and is
    // skipped. Close comes before the pointers are dropped, and both come before root_, from which
    // the jobs were made.
    for (ServerJob* job : {&job_, &source_}) {
      if (!job->project) continue;
      if (ComPtr<IKorvelToolsProject> p = As<IKorvelToolsProject>(job->project.Get())) p->Close();
      *job = {};
    }
    root_.Reset();
    log_.Reset();
    kvui::SetClock(nullptr);
    kv::SetRegistryFile("");
    unsetenv("KV_RUN_DIR");
    SetUserDir("");
    SetAppDir("");
    // Last, because the registry file and the user, application and run folders lie in here until
    // the lines above point them elsewhere.
    std::filesystem::remove_all(dir_);
  }

  // Gives null both for a null object and for one without the interface, so a caller has a single
  // thing to check.
  template <class I>
  static ComPtr<I> As(IUnknown* o) {
    ComPtr<I> out;
    if (o != nullptr) o->QueryInterface(IID_OF(I), out.AsVoidOut());
    return out;
  }

  // Reports no failure itself. If the project cannot be made, both members come back null; if only
  // its environment fails, env alone is null. Callers therefore assert the member they need. The
  // path is set last, once the project has its environment.
  ServerJob NewJob(const std::string& path) {
    ServerJob job;
    if (KVCoGetNewObj(CLSID_KorvelToolsProject, root_.Get(), &job.project) != S_OK || !job.project) return job;
    KVCoCreateProjectEnvironment(root_.Get(), job.project.Get(), &job.env);
    if (auto file = As<IKorvelToolsFile>(job.project.Get())) file->SetEnvironment(job.env.Get());
    job.project->set_Value(1, TStoredBinValue::Text(path.c_str()), 0, 0, nullptr);
    return job;
  }

  // With port 0 the system picks a port when the socket is bound, so the number is not known
  // beforehand; tests ask window_->ListeningPort() for it.
  static TSIP::TConnectionSetup Loopback(uint16_t server_port = 0) {
    TSIP::TConnectionSetup setup;
    setup.bindAddress = "127.0.0.1";
    setup.serverPort = server_port;
    setup.clientPort = 0;
    setup.hostName = "127.0.0.1";
    return setup;
  }

  // The job "North" with property 61 as given and its server window.
  void OpenServerJob(bool server, TSIP::TConnectionSetup setup = Loopback()) {
    job_ = NewJob(JobPath());
    ASSERT_TRUE(job_.project);
    // Set before the window exists and without notification, so Init finds the property in place.
    // Tests that want to grant rights first pass false here and start the server later with
    // SetServerType(1, true).
    SetServerType(server ? 1 : 0, false);
    window_ = std::make_unique<TRemoteServerWnd>(job_.project.Get(), nullptr, job_.env.Get(), nullptr, setup);
    ASSERT_EQ(SUCCEEDED(window_->Init()), true);
  }
  std::string JobPath() const { return dir_ + "/jobs/North.kvp"; }
  // With notify true an open window follows the change at once: 1 starts the server and 0 stops
  // it.
  void SetServerType(uint32_t value, bool notify) {
    ASSERT_EQ(job_.project->set_Value(kServerTypeProperty, TStoredBinValue::Of(kBinUnsigned, value), 0, notify, nullptr),
              S_OK);
  }

  ComPtr<IPropertyObject> New(REFCLSID clsid) {
    ComPtr<IPropertyObject> o;
    EXPECT_EQ(KVCoGetNewObj(clsid, root_.Get(), &o), S_OK);
    return o;
  }
  // The user goes into the class collection that TearDown empties, so a test need not destroy it.
  ComPtr<IPropertyObject> User(const char* name, const std::string& password) {
    ComPtr<IPropertyObject> user = New(CLSID_RemoteUser);
    user->set_Value(kRemoteName, TBinValue<YString>(name), 0, 1, nullptr);
    user->set_Value(kRemotePassword, TBinValue<YString>(YString(password)), 0, 1, nullptr);
    ComPtr<IPropertyObjectSet> users;
    KVCoGetClassCollection(CLSID_RemoteUser, root_.Get(), &users);
    EXPECT_EQ(users->insert(user.Get(), 1, nullptr, -1), S_OK);
    return user;
  }
  ComPtr<IPropertyObject> Group(const char* name) {
    ComPtr<IPropertyObject> group = New(CLSID_RemoteUsersGroup);
    group->set_Value(kRemoteName, TBinValue<YString>(name), 0, 1, nullptr);
    ComPtr<IPropertyObjectSet> groups;
    KVCoGetClassCollection(CLSID_RemoteUsersGroup, root_.Get(), &groups);
    EXPECT_EQ(groups->insert(group.Get(), 1, nullptr, -1), S_OK);
    return group;
  }
  // The set from get_Members belongs to the group, so inserting into it changes the membership
  // itself. The return type has to stay void, since the ASSERT macros return from the function
  // without a value.
  static void Join(IPropertyObject* group, IPropertyObject* user) {
    ComPtr<IPropertyObjectSet> members;
    ASSERT_EQ(group->get_Members(kRemoteMembership, nullptr, &members), S_OK);
    ASSERT_EQ(members->insert(user, 1, nullptr, -1), S_OK);
  }
  static void Leave(IPropertyObject* group, IPropertyObject* user) {
    ComPtr<IPropertyObjectSet> members;
    ASSERT_EQ(group->get_Members(kRemoteMembership, nullptr, &members), S_OK);
    ASSERT_EQ(members->erase(user, 1, nullptr), S_OK);
  }
  // A right of the job for a user or group, as the remote users dialog's
  // ">>" makes it.
  ComPtr<IPropertyObject> Grant(IPropertyObject* subject, const char* name) {
    ComPtr<IPropertyObject> right = New(CLSID_RemoteUsersRights);
    right->set_Value(kRemoteName, TBinValue<YString>(name), 0, 0, nullptr);
    EXPECT_EQ(right->set_Object(kRemoteObject, subject, 0, nullptr, -1), S_OK);
    // This ties the right to the job, so job_ must be open before Grant is called.
    EXPECT_EQ(right->set_Object(kRemoteFolder, job_.project.Get(), 1, nullptr, -1), S_OK);
    return right;
  }

  // The lines of the "Remote Server" section of the host's log.
  std::vector<TLogLine> ServerLines() {
    TLogSection top;
    KVCoGetLogSection(log_.Get(), &top);
    std::vector<TLogLine> lines;
    // A stack of pointers into top, which stays unchanged during the walk, so they remain valid.
    // The last section pushed is read first: if two sibling sections A and B both matched, B's
    // lines would come before A's. Within one section the order is kept.
    std::vector<const TLogSection*> open{&top};
    while (!open.empty()) {
      const TLogSection* s = open.back();
      open.pop_back();
      if (s->name == kServerLogName) lines.insert(lines.end(), s->lines.begin(), s->lines.end());
      for (const auto& sub : s->sections) open.push_back(&sub);
    }
    return lines;
  }
  // The kind must match exactly, while text may stand anywhere in the line.
  bool Logged(const std::string& text, int32_t kind) {
    for (const auto& line : ServerLines())
      if (line.kind == kind && std::string(line.text).find(text) != std::string::npos) return true;
    return false;
  }
  // Waits by pumping, because the server window lives in this process and would not get to its
  // messages while the test merely slept.
  static bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 10000) { return kvui::PumpUntil(done, ms); }

  std::string dir_;
  ComPtr<ILogStream> log_;
  ComPtr<IUnknown> root_;
  // source_ is there for tests that need a second job; TearDown closes it like job_.
  ServerJob job_, source_;
  std::unique_ptr<TRemoteServerWnd> window_;
  // Objects a test puts here get DestroyObject in TearDown, ahead of the users and groups.
  std::vector<ComPtr<IPropertyObject>> made_;
};
