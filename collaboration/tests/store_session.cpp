// One host session with the VumoData module, in a process of its own: the
// users store is read once per process, so every test of the store needs a
// fresh one, and a save the storage's exit seam ends takes only its own
// process. The steps come as arguments and what they show goes to standard
// output, one line each.
//
//   store_session MODULE USERDIR APPDIR STEP...
//
// The module registers itself in a registry this process keeps in memory:
// nothing else reads it, and a registry file would be parsed and written
// again for each of the module's classes and categories, which under the
// sanitizers costs as much as the rest of a session.
//
// Steps (fields separated by "|"):
//   user|NAME|PASSWORD|FULLNAME|DESCRIPTION   a new user in the collection
//   group|NAME|DESCRIPTION                    a new group in the collection
//   join|USER|GROUP                           the user becomes a member
//   leave|USER|GROUP                          the user is a member no longer
//   set|NAME|PROPERTY|VALUE                   a user's or group's name, password,
//                                             full or description, as its dialog sets it
//   remove|NAME                               a user or group leaves its collection
//                                             (and every membership), as "Remove" does
//   touch|FILE                                makes an empty FILE
//   wait|FILE                                 waits (up to 60 s) until FILE exists
//   groups                                    asks for the groups collection
//   copy|FROM|TO                              replaces a file on disk
//   list                                      "user ..." and "group ..." lines
//   save                                      "save 0x........" (the group factory's Cleanup)
//   keep                                      "keep 0x........" and "keep-says TEXT" lines: the
//                                             module's KVSaveOrKeepRemoteUsers, as a host's end
//                                             calls it once its grace is gone (no wait for the lock)
//   log                                       "log ..." for each line of the host's log
//   load-history                              "load-history 0x........" (the user folder's store)
//   message|FROM|TO|TEXT                      a new incoming message, at a fixed time
//   save-history                              "save-history 0x........"
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collaboration/messages/history_store.h"
#include "collaboration/messages/message_model.h"
#include "collaboration/users/remote_user_ids.h"
#include "framework/values/typed_value.h"
#include "modules/VumoData/include/remote_session_exports.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_factory.h"
#include "platform/objcore/app_folders.h"

namespace {

std::vector<std::string> Fields(const std::string& step) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t bar = step.find('|', start);
    out.push_back(step.substr(start, bar - start));
    if (bar == std::string::npos) return out;
    start = bar + 1;
  }
}

class Session {
 public:
  Session(IUnknown* env, void* module) : env_(env), module_(module) {}

  bool Run(const std::string& step) {
    const std::vector<std::string> f = Fields(step);
    const std::string& verb = f[0];
    if (verb == "user" && f.size() == 5) {
      ComPtr<IPropertyObject> user = New(CLSID_RemoteUser);
      return user && Set(user.Get(), kRemoteName, f[1]) && Set(user.Get(), kRemotePassword, f[2]) &&
             Set(user.Get(), kRemoteFullName, f[3]) && Set(user.Get(), kRemoteDescription, f[4]) &&
             Collection(CLSID_RemoteUser)->insert(user.Get(), 1, nullptr, -1) == S_OK;
    }
    if (verb == "group" && f.size() == 3) {
      ComPtr<IPropertyObject> group = New(CLSID_RemoteUsersGroup);
      return group && Set(group.Get(), kRemoteName, f[1]) && Set(group.Get(), kRemoteDescription, f[2]) &&
             Collection(CLSID_RemoteUsersGroup)->insert(group.Get(), 1, nullptr, -1) == S_OK;
    }
    if (verb == "join" && f.size() == 3) {
      ComPtr<IPropertyObject> user = Find(CLSID_RemoteUser, f[1]), group = Find(CLSID_RemoteUsersGroup, f[2]);
      ComPtr<IPropertyObjectSet> groups_of_user;
      return user && group && user->get_Members(kRemoteMembership, nullptr, &groups_of_user) == S_OK &&
             groups_of_user->insert(group.Get(), 1, nullptr, -1) == S_OK;
    }
    if (verb == "leave" && f.size() == 3) {
      ComPtr<IPropertyObject> user = Find(CLSID_RemoteUser, f[1]), group = Find(CLSID_RemoteUsersGroup, f[2]);
      ComPtr<IPropertyObjectSet> groups_of_user;
      return user && group && user->get_Members(kRemoteMembership, nullptr, &groups_of_user) == S_OK &&
             groups_of_user->erase(group.Get(), 1, nullptr) == S_OK;
    }
    if (verb == "set" && f.size() == 4) {
      ComPtr<IPropertyObject> object = Find(CLSID_RemoteUser, f[1]);
      if (!object) object = Find(CLSID_RemoteUsersGroup, f[1]);
      const std::map<std::string, int32_t> ids = {
          {"name", kRemoteName}, {"password", kRemotePassword}, {"full", kRemoteFullName},
          {"description", kRemoteDescription}};
      const auto id = ids.find(f[2]);
      return object && id != ids.end() && Set(object.Get(), id->second, f[3]);
    }
    if (verb == "remove" && f.size() == 2) {
      REFCLSID clsid = Find(CLSID_RemoteUser, f[1]) ? CLSID_RemoteUser : CLSID_RemoteUsersGroup;
      ComPtr<IPropertyObject> object = Find(clsid, f[1]);
      ComPtr<IPropertyObjectSet> members;
      if (!object || object->get_Members(kRemoteMembership, nullptr, &members) != S_OK) return false;
      while (members->count() > 0) {
        ComPtr<IPropertyObject> member;
        if (members->get_at(0, &member) != S_OK || members->erase(member.Get(), 1, nullptr) != S_OK) return false;
      }
      return Collection(clsid)->erase(object.Get(), 1, nullptr) == S_OK;
    }
    if (verb == "touch" && f.size() == 2) return static_cast<bool>(std::ofstream(f[1]));
    if (verb == "wait" && f.size() == 2) {
      for (int tries = 0; tries < 6000; ++tries) {
        if (std::filesystem::exists(f[1])) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    }
    if (verb == "groups") return static_cast<bool>(Collection(CLSID_RemoteUsersGroup));
    if (verb == "copy" && f.size() == 3) {
      std::error_code error;
      std::filesystem::copy_file(f[1], f[2], std::filesystem::copy_options::overwrite_existing, error);
      return !error;
    }
    if (verb == "list") return List();
    if (verb == "save") return Save();
    if (verb == "keep") return Keep();
    if (verb == "log") return PrintLog();
    if (verb == "load-history") return Report(verb, LoadMessageHistory(Messages().Get(), GetHistoryFilePath()));
    if (verb == "message" && f.size() == 4) {
      // A fixed time: two sessions adding the same messages store the same.
      return AddMessage({f[2], f[1], f[3], kMessageIncoming, TGPSTime(2026, 12, 14, 3, 0, 0), false, false}) == S_OK;
    }
    if (verb == "save-history") return Report(verb, SaveMessageHistory(Messages().Get(), GetHistoryFilePath()));
    return false;
  }

 private:
  ComPtr<IPropertyObject> New(REFCLSID clsid) {
    ComPtr<IPropertyObject> o;
    KVCoGetNewObj(clsid, env_, &o);
    return o;
  }
  ComPtr<IPropertyObjectSet> Collection(REFCLSID clsid) {
    ComPtr<IPropertyObjectSet> set;
    KVCoGetClassCollection(clsid, env_, &set);
    return set;
  }
  ComPtr<IPropertyObjectSet> Messages() {
    ComPtr<IPropertyObjectSet> set;
    GetMessages(&set);
    return set;
  }
  static bool Report(const std::string& verb, HRESULT hr) {
    std::printf("%s 0x%08X\n", verb.c_str(), static_cast<unsigned>(hr));
    return true;
  }
  ComPtr<IPropertyObject> Find(REFCLSID clsid, const std::string& name) {
    ComPtr<IPropertyObject> o;
    Collection(clsid)->find_by_key(TBinValue<YString>(name), &o);
    return o;
  }
  static bool Set(IPropertyObject* o, int32_t id, const std::string& text) {
    return o->set_Value(id, TBinValue<YString>(text), 0, 1, nullptr) == S_OK;
  }
  static std::string Text(IPropertyObject* o, int32_t id) {
    TBinValue<YString> v;
    o->get_Value(id, &v, 0);
    return v.Get();
  }
  static std::string Names(IPropertyObject* o) {
    ComPtr<IPropertyObjectSet> members;
    std::string out;
    if (o->get_Members(kRemoteMembership, nullptr, &members) != S_OK) return "?";
    for (uint32_t i = 0; i < members->count(); ++i) {
      ComPtr<IPropertyObject> m;
      members->get_at(i, &m);
      out += (i ? "," : "") + Text(m.Get(), kRemoteName);
    }
    return out;
  }
  bool List() {
    for (REFCLSID clsid : {CLSID_RemoteUser, CLSID_RemoteUsersGroup}) {
      const bool users = clsid == CLSID_RemoteUser;
      ComPtr<IPropertyObjectSet> set = Collection(clsid);
      if (!set) return false;
      for (uint32_t i = 0; i < set->count(); ++i) {
        ComPtr<IPropertyObject> o;
        set->get_at(i, &o);
        std::string line = (users ? "user " : "group ") + Text(o.Get(), kRemoteName);
        if (users) line += " password=" + Text(o.Get(), kRemotePassword) + " full=" + Text(o.Get(), kRemoteFullName);
        line += " description=" + Text(o.Get(), kRemoteDescription) + (users ? " groups=" : " users=") + Names(o.Get());
        std::printf("%s\n", line.c_str());
      }
    }
    return true;
  }
  bool Save() {
    ComPtr<IPropertyObjectFactory> factory;
    if (KVCoGetClassObject(CLSID_RemoteUsersGroup, &factory, env_) != S_OK) return false;
    std::printf("save 0x%08X\n", static_cast<unsigned>(factory->Cleanup()));
    return true;
  }
  bool Keep() {
    auto keep = reinterpret_cast<KVSaveOrKeepRemoteUsersFn>(
        kv::LoadedModuleSymbol(module_, kKVSaveOrKeepRemoteUsersExport));
    if (keep == nullptr) return false;
    char words[16384] = {};
    // A host whose stop left it no time to wait for the store's lock.
    const KVRemoteUsersPauseFn give_up = [](void*, uint32_t) { return 0; };
    const HRESULT hr = keep(words, sizeof words, give_up, nullptr);
    std::printf("keep 0x%08X\n", static_cast<unsigned>(hr));
    std::istringstream lines(words);
    for (std::string line; std::getline(lines, line);) std::printf("keep-says %s\n", line.c_str());
    return true;
  }
  static void PrintSection(const TLogSection& section) {
    for (const TLogLine& line : section.lines) std::printf("log %s\n", line.text.c_str());
    for (const TLogSection& below : section.sections) PrintSection(below);
  }
  bool PrintLog() {
    ComPtr<IUnknown> root;
    if (KVCoGetRootEnvironment(&root) != S_OK) return false;
    TLogSection section;
    if (KVCoGetLogSection(THostEnvironment::From(root.Get())->Log(), &section) != S_OK) return false;
    PrintSection(section);
    return true;
  }

  IUnknown* env_;
  void* module_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s MODULE USERDIR APPDIR STEP...\n", argv[0]);
    return 2;
  }
  SetUserDir(argv[2]);
  SetAppDir(argv[3]);
  void* module = nullptr;
  if (kv::SetRegistryFile("") != S_OK ||
      kv::LoadComModule(argv[1], &module) != S_OK) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], kv::LastLoaderError().c_str());
    return 2;
  }
  auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
  if (reg == nullptr || reg() != S_OK) return 2;
  RegisterHostObjectModel();
  kv::InstallHostClassResolver();
  ComPtr<IUnknown> env;
  if (KVCoCreateEnvironment(true, &env) != S_OK) return 2;
  Session session(env.Get(), module);
  for (int i = 4; i < argc; ++i) {
    if (!session.Run(argv[i])) {
      std::printf("failed %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
