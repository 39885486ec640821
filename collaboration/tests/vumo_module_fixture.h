// The real VumoData module, registered in a temporary registry and reached
// as the host reaches it: by class id through the host calls.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "collaboration/users/remote_user_ids.h"
#include "framework/values/typed_value.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/com/tests/registered_once.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/objcore/app_folders.h"

// Writes down the actions of the posts it hears.
class PostRecorder : public TPOPostTarget {
 public:
  HRESULT ReceivePostC(const TModifyPost& post) override {
    actions.push_back(post.GetAction());
    objects.push_back(post.GetObject());
    return S_OK;
  }
  std::vector<int32_t> actions;
  std::vector<IUnknown*> objects;
};

class VumoModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvvumo-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // The collections load the users store on first request: never the
    // store of the account running the tests.
    SetUserDir(dir_ + "/");
    SetAppDir(dir_ + "/");
    ASSERT_EQ(kv::SetRegistryFile(dir_ + "/registry.reg"), S_OK);
    const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/VumoData.so";
    ASSERT_EQ(kv_testing::RegisterComModuleOnce(path), S_OK) << kv::LastLoaderError();
    ASSERT_EQ(kv::LoadComModule(path, &module_), S_OK);  // started already: its handle
    RegisterHostObjectModel();
    kv::InstallHostClassResolver();
    ASSERT_EQ(KVCoCreateEnvironment(true, &env_), S_OK);
  }
  void TearDown() override {
    // The collections live as long as the process: each test starts empty.
    for (REFCLSID clsid : {CLSID_RemoteUser, CLSID_RemoteUsersGroup}) {
      ComPtr<IPropertyObjectSet> set = Collection(clsid);
      if (!set) continue;
      while (set->count() > 0) {
        ComPtr<IPropertyObject> o;
        set->get_at(0, &o);
        set->erase(o.Get(), 1, nullptr);
        o->DestroyObject(0, nullptr);
      }
    }
    for (auto& o : made_) o->DestroyObject(0, nullptr);
    made_.clear();
    kv::SetRegistryFile("");
    SetUserDir("");
    SetAppDir("");
    std::filesystem::remove_all(dir_);
  }

  ComPtr<IPropertyObject> New(REFCLSID clsid) {
    ComPtr<IPropertyObject> o;
    EXPECT_EQ(KVCoGetNewObj(clsid, env_.Get(), &o), S_OK);
    if (o) made_.push_back(o);
    return o;
  }
  ComPtr<IPropertyObjectSet> Collection(REFCLSID clsid) {
    ComPtr<IPropertyObjectSet> set;
    EXPECT_EQ(KVCoGetClassCollection(clsid, env_.Get(), &set), S_OK);
    return set;
  }
  static HRESULT SetText(IPropertyObject* o, int32_t id, const char* text) {
    return o->set_Value(id, TBinValue<YString>(text), 0, 1, nullptr);
  }
  static YString Text(IPropertyObject* o, int32_t id) {
    TBinValue<YString> v;
    o->get_Value(id, &v, 0);
    return v.Get();
  }
  // A user or group of that name, in its collection.
  ComPtr<IPropertyObject> Shared(REFCLSID clsid, const char* name) {
    ComPtr<IPropertyObject> o = New(clsid);
    EXPECT_EQ(SetText(o.Get(), kRemoteName, name), S_OK);
    EXPECT_EQ(Collection(clsid)->insert(o.Get(), 1, nullptr, -1), S_OK);
    return o;
  }
  template <class Fn>
  Fn Export(const char* name) {
    return reinterpret_cast<Fn>(kv::LoadedModuleSymbol(module_, name));
  }

  std::string dir_;
  void* module_ = nullptr;
  ComPtr<IUnknown> env_;
  std::vector<ComPtr<IPropertyObject>> made_;
};
