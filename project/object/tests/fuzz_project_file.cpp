// Any byte image as a job file: opening it as a compound file, walking every
// storage, reading every stream and loading it as a job must end quickly
// without a fault. The job class is reached as the host reaches it, through
// the built KVProject module registered in a registry of the run's own.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com/loader.h"
#include "platform/com/memory.h"
#include "platform/com/persist_file.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_factory.h"
#include "platform/objcore/app_folders.h"
#include "platform/storage/storage.h"
#include "project/object/project_ids.h"

namespace {

std::string g_dir;
std::string g_file;
IUnknown* g_environment = nullptr;

void Walk(IStorage* storage, int depth) {
  if (depth > 64) return;
  ComPtr<IEnumSTATSTG> items;
  if (FAILED(storage->EnumElements(0, nullptr, 0, &items)) || !items) return;
  STATSTG st;
  ULONG got = 0;
  while (items->Next(1, &st, &got) == S_OK && got == 1) {
    if (st.type == STGTY_STORAGE) {
      ComPtr<IStorage> sub;
      if (SUCCEEDED(storage->OpenStorage(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub)))
        Walk(sub.Get(), depth + 1);
    } else {
      ComPtr<IStream> stream;
      if (SUCCEEDED(storage->OpenStream(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) {
        uint8_t buf[4096];
        ULONG n = 0;
        while (stream->Read(buf, sizeof buf, &n) == S_OK && n == sizeof buf) {
        }
      }
    }
    CoTaskMemFree(st.pwcsName);
  }
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_project_file: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kvfuzzjob-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) Fail("no scratch folder");
  g_dir = tmpl;
  g_file = g_dir + "/input.kvp";
  SetUserDir(g_dir + "/");
  SetAppDir(g_dir + "/");
  if (kv::SetRegistryFile(g_dir + "/registry.reg") != S_OK) Fail("no registry");
  void* module = nullptr;
  if (kv::LoadComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/KVProject.so", &module) != S_OK)
    Fail(kv::LastLoaderError().c_str());
  auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
  if (reg == nullptr || reg() != S_OK) Fail("KVProject does not register");
  RegisterHostObjectModel();
  kv::InstallHostClassResolver();
  if (KVCoCreateEnvironment(true, &g_environment) != S_OK) Fail("no environment");
  std::atexit([] { std::filesystem::remove_all(g_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    FILE* f = std::fopen(g_file.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size != 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::u16string name(g_file.begin(), g_file.end());
  {
    ComPtr<IStorage> root;
    if (SUCCEEDED(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root)) && root)
      Walk(root.Get(), 0);
  }
  ComPtr<IPropertyObject> project;
  if (FAILED(KVCoGetNewObj(CLSID_KorvelToolsProject, g_environment, &project)) || !project) return 0;
  ComPtr<IPersistFile> file;
  project->QueryInterface(IID_OF(IPersistFile), file.AsVoidOut());
  if (file) file->Load(name.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE);
  ComPtr<IKorvelToolsProject> job;
  project->QueryInterface(IID_OF(IKorvelToolsProject), job.AsVoidOut());
  if (job) job->Close();
  project->DestroyObject(0, nullptr);
  return 0;
}
