// The project's class object exists only over the host's job base class.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_factory.h"
#include "platform/objcore/app_folders.h"
#include "project/object/project_ids.h"

namespace {

// In a process of its own: the host's object model, once made known, stays
// known for the life of the process.
int ClassObjectWithoutAndThenWithTheJobClass() {
  char tmpl[] = "/tmp/kvproject-class-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  SetUserDir(dir + "/");
  SetAppDir(dir + "/");
  if (kv::SetRegistryFile(dir + "/registry.reg") != S_OK) return 10;
  if (kv::RegisterComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/KVProject.so") != S_OK) return 11;
  int failed = 0;
  ComPtr<IPropertyObjectFactory> factory;
  if (KVCoGetClassObject(CLSID_KorvelToolsProject, &factory, nullptr) != KV_E_NO_JOB_CLASS) failed = 1;
  if (!failed && factory) failed = 2;
  // Nothing was kept of the failed attempt: once the host's classes are
  // there, the class object is made.
  RegisterHostObjectModel();
  if (!failed && (KVCoGetClassObject(CLSID_KorvelToolsProject, &factory, nullptr) != S_OK || !factory)) failed = 3;
  factory.Reset();
  kv::SetRegistryFile("");
  std::filesystem::remove_all(dir);
  return failed;
}

TEST(ProjectClassObject, IsNotMadeWhileTheJobBaseClassIsUnknown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(ClassObjectWithoutAndThenWithTheJobClass()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
