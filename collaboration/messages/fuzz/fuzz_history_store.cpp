// Any bytes as "history.yff", read as the remote server reads its message
// history through the real VumoData module: the load must end without a
// fault; every message read must be readable; a load that succeeded must
// save and load again to the same number of messages; and a file that
// could not be read must not be overwritten.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "collaboration/messages/history_store.h"
#include "collaboration/messages/message_model.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_factory.h"
#include "platform/objcore/app_folders.h"

namespace {

std::string g_dir;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

HRESULT Load(const std::string& path, ComPtr<IPropertyObjectSet>& set) {
  set.Reset();
  Require(KVCoCreatePropertyObjectSet(nullptr, &set) == S_OK);
  return LoadMessageHistory(set.Get(), path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kvfuzz-history-XXXXXX";
  g_dir = mkdtemp(tmpl);
  SetUserDir(g_dir + "/");
  SetAppDir(g_dir + "/");
  Require(kv::SetRegistryFile(g_dir + "/registry.reg") == S_OK);
  const std::string module = std::string(KV_BUILD_DIR_PATH) + "/lib/VumoData.so";
  void* handle = nullptr;
  if (kv::RegisterComModule(module) != S_OK || kv::LoadComModule(module, &handle) != S_OK) {
    std::fprintf(stderr, "fuzz_history_store: cannot load %s: %s\n", module.c_str(), kv::LastLoaderError().c_str());
    std::abort();
  }
  RegisterHostObjectModel();
  kv::InstallHostClassResolver();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = g_dir + "/history.yff";
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
  ResetHistoryStoreState();
  ComPtr<IPropertyObjectSet> history;
  const HRESULT loaded = Load(path, history);
  for (uint32_t i = 0; i < history->count(); ++i) {
    ComPtr<IPropertyObject> m;
    Require(history->get_at(i, &m) == S_OK && m);
    const MessageFields f = ReadMessage(m.Get());
    Require(f.text.size() <= size && f.to.size() <= size && f.from.size() <= size);
  }
  if (SUCCEEDED(loaded)) {
    const uint32_t count = history->count();
    const std::string again = g_dir + "/again.yff";
    Require(SaveMessageHistory(history.Get(), again) == S_OK);
    ComPtr<IPropertyObjectSet> reread;
    Require(Load(again, reread) == S_OK);
    Require(reread->count() == count);
  } else {
    // Refused, and the unreadable file left as it was.
    Require(FAILED(SaveMessageHistory(history.Get(), path)));
    Require(ReadBytes(path) == input);
  }
  return 0;
}
