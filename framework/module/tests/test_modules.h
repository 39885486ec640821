// Finding the test modules in the build tree and a temporary registry.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/loader.h"
#include "platform/com/registry.h"

// The modules sit in lib/ beside the test binary's bin/ folder.
inline std::string TestModulePath(const std::string& name) {
  std::string base;
  if (const char* dir = std::getenv("KV_BUILD_DIR")) {
    base = dir;
  } else {
    std::error_code ec;
    base = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path().string();
  }
  return base + "/lib/kvtest_" + name + ".so";
}

// Loads (and starts) a test module; null when it cannot.
inline void* LoadTestModule(const std::string& name) {
  void* handle = nullptr;
  EXPECT_EQ(kv::LoadComModule(TestModulePath(name), &handle), S_OK) << kv::LastLoaderError();
  return handle;
}

template <class Fn>
Fn TestModuleEntry(void* handle, const char* name) {
  return reinterpret_cast<Fn>(kv::LoadedModuleSymbol(handle, name));
}

class TempRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvmodreg-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_EQ(kv::SetRegistryFile(dir_ + "/registry.reg"), S_OK);
  }
  void TearDown() override {
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir_);
  }
  HRESULT Register(const std::string& name, bool do_register = true) {
    void* m = LoadTestModule(name);
    if (!m) return E_FAIL;
    auto entry = TestModuleEntry<DllRegisterServerFn>(m, do_register ? "DllRegisterServer" : "DllUnregisterServer");
    return entry ? entry() : E_FAIL;
  }
  kv::KeyTree Registry() {
    kv::KeyTree t;
    EXPECT_EQ(kv::ReadRegistry(&t), S_OK);
    return t;
  }
  std::string dir_;
};
