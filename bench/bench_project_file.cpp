// Saving and loading a job of 100,000 points with codes and layers, beside
// copying a file of the same size through the file system, in one run on
// the same machine and load. The job class is reached as the host reaches
// it, through the built KVProject module registered in a registry of the
// run's own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/loader.h"
#include "platform/com/persist_file.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/objcore/app_folders.h"
#include "platform/storage/storage.h"
#include "project/object/project_ids.h"

namespace {

// KV_BENCH_POINTS makes a smaller job, for runs under the sanitizers.
int PointCount() {
  const char* n = std::getenv("KV_BENCH_POINTS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}
constexpr int kLayers = 20;
constexpr int32_t kPropName = 1;
constexpr int32_t kPropOwner = 50;
constexpr int32_t kPropCodeHolder = 48;
constexpr int32_t kPropLayer = 64;

struct Setup {
  std::string dir;
  IUnknown* environment = nullptr;
  ComPtr<IPropertyObject> project;
  std::string job;
  uintmax_t job_bytes = 0;
};

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "bench_project_file: %s failed: 0x%08X\n", what, static_cast<uint32_t>(hr));
    std::exit(1);
  }
}

HRESULT SetText(IPropertyObject* object, int32_t id, const std::string& text) {
  return object->set_Value(id, TStoredBinValue::Text(text), 0, 0, nullptr);
}

ComPtr<IPropertyObject> NewOwned(Setup& s, REFCLSID clsid, IPropertyObject* owner, const std::string& name) {
  ComPtr<IPropertyObject> o;
  Check(KVCoGetNewObj(clsid, s.environment, &o), "a new object");
  Check(SetText(o.Get(), kPropName, name), "a name");
  if (owner != nullptr) Check(o->set_Object(kPropOwner, owner, 0, nullptr, -1), "an owner");
  return o;
}

// Layers first, then points that name their layer (found by name among
// the job's members, as an import finds it) and carry a code each.
void FillJob(Setup& s, IPropertyObject* job, int points) {
  for (int l = 0; l < kLayers; ++l) NewOwned(s, CLSID_HostLayer, job, "Layer " + std::to_string(l));
  for (int i = 0; i < points; ++i) {
    ComPtr<IPropertyObject> point = NewOwned(s, CLSID_HostPoint, job, std::string("P").append(std::to_string(i)));
    Check(SetText(point.Get(), kPropLayer, "Layer " + std::to_string(i % kLayers)), "a layer");
    ComPtr<IPropertyObject> code = NewOwned(s, CLSID_HostPointCode, nullptr, i % 3 == 0 ? "TREE" : "FENCE");
    Check(code->set_Object(kPropCodeHolder, point.Get(), 0, nullptr, -1), "a code");
  }
}

void CloseJob(IPropertyObject* job) {
  ComPtr<IKorvelToolsProject> project;
  job->QueryInterface(IID_OF(IKorvelToolsProject), project.AsVoidOut());
  if (project) project->Close();
  job->DestroyObject(0, nullptr);
}

Setup* made = nullptr;

Setup& TheSetup() {
  static Setup s = [] {
    Setup s;
    char tmpl[] = "/tmp/kvbenchjob-XXXXXX";
    s.dir = mkdtemp(tmpl);
    SetUserDir(s.dir + "/");
    SetAppDir(s.dir + "/");
    Check(kv::SetRegistryFile(s.dir + "/registry.reg"), "the registry");
    void* module = nullptr;
    Check(kv::LoadComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/KVProject.so", &module), "loading KVProject");
    auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
    Check(reg != nullptr ? reg() : E_FAIL, "registering KVProject");
    RegisterHostObjectModel();
    kv::InstallHostClassResolver();
    Check(KVCoCreateEnvironment(true, &s.environment), "an environment");
    Check(KVCoGetNewObj(CLSID_KorvelToolsProject, s.environment, &s.project), "a job");
    FillJob(s, s.project.Get(), PointCount());
    s.job = s.dir + "/job.kvp";
    ComPtr<IPersistFile> file;
    s.project->QueryInterface(IID_OF(IPersistFile), file.AsVoidOut());
    const std::u16string name(s.job.begin(), s.job.end());
    Check(file->Save(name.c_str(), 0), "the first save");
    s.job_bytes = std::filesystem::file_size(s.job);
    return s;
  }();
  made = &s;
  return s;
}

// The job and the run's folder go before main returns, so that no file is
// left behind.
void TearDown() {
  if (made == nullptr) return;
  CloseJob(made->project.Get());
  made->project.Reset();
  std::filesystem::remove_all(made->dir);
}

void SaveJob(benchmark::State& state) {
  Setup& s = TheSetup();
  ComPtr<IPersistFile> file;
  s.project->QueryInterface(IID_OF(IPersistFile), file.AsVoidOut());
  const std::string path = s.dir + "/saved.kvp";
  const std::u16string name(path.begin(), path.end());
  for (auto _ : state) Check(file->Save(name.c_str(), 0), "a save");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.job_bytes));
  state.counters["file_bytes"] = static_cast<double>(s.job_bytes);
}

void LoadJob(benchmark::State& state) {
  Setup& s = TheSetup();
  const std::u16string name(s.job.begin(), s.job.end());
  for (auto _ : state) {
    ComPtr<IPropertyObject> loaded;
    Check(KVCoGetNewObj(CLSID_KorvelToolsProject, s.environment, &loaded), "a job");
    ComPtr<IPersistFile> file;
    loaded->QueryInterface(IID_OF(IPersistFile), file.AsVoidOut());
    Check(file->Load(name.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), "a load");
    state.PauseTiming();
    CloseJob(loaded.Get());
    loaded.Reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.job_bytes));
}

// The same number of bytes copied into a new file and read back: what a
// save and a load cost at the least (without the sync a save makes).
void CopyFileOfTheSameSize(benchmark::State& state) {
  Setup& s = TheSetup();
  const std::string copy = s.dir + "/copy.bin";
  for (auto _ : state) {
    std::filesystem::copy_file(s.job, copy, std::filesystem::copy_options::overwrite_existing);
    std::FILE* f = std::fopen(copy.c_str(), "rb");
    std::vector<char> buf(1 << 16);
    while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.job_bytes));
}

// Building a job point by point and closing it again: each step must cost
// the same however many points the job already holds.
void BuildAndCloseJob(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    ComPtr<IPropertyObject> job;
    Check(KVCoGetNewObj(CLSID_KorvelToolsProject, s.environment, &job), "a job");
    FillJob(s, job.Get(), static_cast<int>(state.range(0)));
    CloseJob(job.Get());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(SaveJob)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LoadJob)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(CopyFileOfTheSameSize)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BuildAndCloseJob)->Unit(benchmark::kMillisecond)->RangeMultiplier(4)->Range(6250, 100000)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TearDown();
  return 0;
}
