// A host with the host's object model and the real collaboration module
// registered in a temporary registry, as the project module meets them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "collaboration/VumoData.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/objects/host_values.h"
#include "platform/objcore/app_folders.h"
#include "platform/ui/prompt_script.h"

class MergeHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvmerge-XXXXXX";
    dir_ = mkdtemp(tmpl);
    SetUserDir(dir_ + "/");
    SetAppDir(dir_ + "/");
    ASSERT_EQ(kv::SetRegistryFile(dir_ + "/registry.reg"), S_OK);
    ASSERT_EQ(kv::RegisterComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/VumoData.so"), S_OK) << kv::LastLoaderError();
    RegisterHostObjectModel();
    kv::InstallHostClassResolver();
    ASSERT_EQ(KVCoCreateEnvironment(true, &env), S_OK);
    kvui::ResetPromptScript();
  }
  void TearDown() override {
    fixture.DestroyAll();
    kvui::ResetPromptScript();
    kv::SetRegistryFile("");
    SetUserDir("");
    SetAppDir("");
    std::filesystem::remove_all(dir_);
  }

  ComPtr<IPropertyObject> New(REFCLSID clsid) {
    ComPtr<IPropertyObject> o;
    EXPECT_EQ(KVCoGetNewObj(clsid, env.Get(), &o), S_OK);
    if (o) fixture.Adopt(o.Get());
    return o;
  }
  IOleUndoManager* Manager() { return TEnvironment::From(env.Get())->GetUndoManager(); }

  static YString Text(IPropertyObject* o, int32_t id) {
    TStoredBinValue v;
    o->get_Value(id, &v, 0);
    return TextOf(v);
  }
  static ComPtr<IPropertyObject> Object(IPropertyObject* o, int32_t id) {
    ComPtr<IPropertyObject> r;
    o->get_Object(id, &r, 0);
    return r;
  }
  static uint32_t U32(IPropertyObject* o, int32_t id) {
    uint32_t v = 0;
    o->get_Value_raw(id, &v, 0);
    return v;
  }
  static bool Destroyed(IPropertyObject* o) { return o->GetMapObject()->IsDestroyed(); }
  static std::vector<ComPtr<IPropertyObject>> Members(IPropertyObject* owner, REFCLSID clsid) {
    std::vector<ComPtr<IPropertyObject>> out;
    ComPtr<IPropertyObjectSet> set;
    owner->get_Members(kPropOwner, &clsid, &set);
    for (uint32_t i = 0; set && i < set->count(); ++i) {
      ComPtr<IPropertyObject> m;
      set->get_at(i, &m);
      out.push_back(m);
    }
    return out;
  }
  static void Answer(const char* answer) {
    kvui::AddScriptedAnswer({"Override Job Configuration", std::nullopt, answer});
  }
  // The configuration dialog's prompts: one per answer it took.
  static size_t DialogPrompts() {
    size_t n = 0;
    for (const auto& p : kvui::PromptTranscript()) n += p.caption == "Override Job Configuration";
    return n;
  }

  std::string dir_;
  ComPtr<IUnknown> env;
  THostFixture fixture;
};
