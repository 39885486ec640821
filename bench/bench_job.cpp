/*
 * Makes, saves, loads and takes apart benchmark jobs through the property-object interfaces of a
 * module loaded at run time. StartJobModule has to run first, because it registers the classes and
 * fills the environment in which BuildJob and LoadJob create their objects. BuildJob derives every
 * point from its index alone, so two jobs of one size carry equal values. Saving and loading both
 * go through the job's IPersistFile interface, and CloseJob ends a job's life. A failed HRESULT
 * handed to Check ends the process, so callers have no error paths of their own.
 */
#include "bench/bench_job.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "bench/bench_round.h"
#include "platform/com/loader.h"
#include "platform/com/persist_file.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/stored_value.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/objcore/app_folders.h"
#include "platform/storage/storage.h"
#include "project/object/project_ids.h"

namespace bench {

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropCodeHolder = 48;
constexpr int32_t kPropOwner = 50;
constexpr int32_t kPropLayer = 64;
constexpr const char* kLayers[] = {"Detail", "Control"};
constexpr const char* kCodes[] = {"TREE", "FENCE", "KERB"};
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

// Null until StartJobModule fills it; jobs and their members are all created in this one
// environment.
IUnknown* environment = nullptr;

HRESULT SetText(IPropertyObject* object, int32_t id, const std::string& text) {
  return object->set_Value(id, TStoredBinValue::Text(text), 0, 0, nullptr);
}

ComPtr<IPropertyObject> NewObject(REFCLSID clsid, const std::string& name) {
  ComPtr<IPropertyObject> o;
  Check(KVCoGetNewObj(clsid, environment, &o), "a new object");
  Check(SetText(o.Get(), kPropName, name), "a name");
  return o;
}

// A library object (a datum, a unit) found by name in its class's collection.
template <class Interface>
ComPtr<Interface> LibraryObject(REFCLSID clsid, const char* name) {
  // The library collection is asked for without an environment, unlike the job's own objects.
  ComPtr<IPropertyObjectSet> set;
  Check(KVCoGetClassCollection(clsid, nullptr, &set), "a library collection");
  ComPtr<IPropertyObject> found;
  Check(set->find_by_key(TStoredBinValue::Text(name), &found), name);
  ComPtr<Interface> typed;
  Check(found->QueryInterface(IID_OF(Interface), typed.AsVoidOut()), name);
  return typed;
}

ComPtr<IPersistFile> FileOf(IPropertyObject* job) {
  ComPtr<IPersistFile> file;
  Check(job->QueryInterface(IID_OF(IPersistFile), file.AsVoidOut()), "the job's file interface");
  return file;
}

// Each byte becomes one UTF-16 unit with no UTF-8 decoding, so paths must be plain ASCII.
std::u16string Wide(const std::string& path) { return std::u16string(path.begin(), path.end()); }

}  // namespace

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "bench: %s failed: 0x%08X\n", what, static_cast<uint32_t>(hr));
    std::exit(1);
  }
}

std::vector<int> JobSizes() {
  std::vector<int> sizes;
  if (const char* list = std::getenv("KV_BENCH_POINTS")) {
    std::istringstream in(list);
    std::string word;
    while (std::getline(in, word, ','))
      if (std::atoi(word.c_str()) > 0) sizes.push_back(std::atoi(word.c_str()));
  }
  // The defaults also apply when the variable is set but holds no positive number; "1000,x,5000"
  // skips the x and gives 1000 and 5000.
  if (sizes.empty()) sizes = bench::Measured(std::vector<int>{10000, 100000, 1000000}, std::vector<int>{1000});
  return sizes;
}

// Points spread over a site of about a kilometre, every tenth a control point.
PointValues PointAt(int index) {
  std::string name(1, 'P');
  name += std::to_string(index);
  // Latitude steps with each index and longitude with each thousand. Point 1230 is on Control with
  // code TREE, at 45.5023 and -122.24999 degrees, converted to radians, and height 35.125.
  return {std::move(name),
          kLayers[index % 10 == 0 ? 1 : 0],
          kCodes[index % 3],
          (45.5 + (index % 1000) * 1e-5) * kRadiansPerDegree,
          (-122.25 + (index / 1000) * 1e-5) * kRadiansPerDegree,
          30.125 + (index % 7)};
}

void StartJobModule(const std::string& folder) {
  // The folders and the registry file are set before the module is loaded, so that its
  // registration lands in this process's own registry.
  SetUserDir(folder + "/");
  SetAppDir(folder + "/");
  Check(kv::SetRegistryFile(folder + "/registry.reg"), "the registry");
  void* module = nullptr;
  Check(kv::LoadComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/KVProject.so", &module), "loading KVProject");
  auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
  // A module without the entry point becomes E_FAIL here instead of a call through a null pointer.
  Check(reg != nullptr ? reg() : E_FAIL, "registering KVProject");
  RegisterHostObjectModel();
  kv::InstallHostClassResolver();
  Check(KVCoCreateEnvironment(true, &environment), "an environment");
}

IUnknown* JobEnvironment() { return environment; }

ComPtr<IPropertyObject> BuildJob(int points) {
  ComPtr<IPropertyObject> job;
  Check(KVCoGetNewObj(CLSID_KorvelToolsProject, environment, &job), "a job");
  // Both layers join the job before any point does, since points give their layer by name.
  for (const char* layer : kLayers)
    Check(NewObject(CLSID_HostLayer, layer)->set_Object(kPropOwner, job.Get(), 0, nullptr, -1), "a layer");
  ComPtr<IGeoCoordSystem> wgs84 = LibraryObject<IGeoCoordSystem>(CLSID_HostDatum, kSystemName);
  ComPtr<IMetricUnit> metres = LibraryObject<IMetricUnit>(CLSID_HostMetricUnit, kUnitName);
  for (int i = 0; i < points; ++i) {
    const PointValues v = PointAt(i);
    ComPtr<IPropertyObject> point = NewObject(CLSID_HostPoint, v.name);
    Check(point->set_Object(kPropOwner, job.Get(), 0, nullptr, -1), "a point's owner");
    // The layer is named, and found among the job's members as an import finds it.
    Check(SetText(point.Get(), kPropLayer, v.layer), "a layer");
    // Every point gets a code object of its own, even where thousands share the same code text.
    Check(NewObject(CLSID_HostPointCode, v.code)->set_Object(kPropCodeHolder, point.Get(), 0, nullptr, -1), "a code");
    // Writing a position gives the point its coordinate record.
    const GeoCoordPoint position(wgs84.Get(), v.latitude, v.longitude, v.height, geo::kGeodeticComplete, metres.Get());
    ComPtr<IGeoCoordPoint> holder;
    Check(point->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut()), "a point's position");
    Check(holder->WriteCoordPoint(position), "a point's position");
  }
  return job;
}

void SaveJob(IPropertyObject* job, const std::string& path) {
  // The zero is the remember flag of IPersistFile::Save, which keeps the job's current file as it
  // was.
  Check(FileOf(job)->Save(Wide(path).c_str(), 0), "a save");
}

ComPtr<IPropertyObject> LoadJob(const std::string& path) {
  ComPtr<IPropertyObject> job;
  Check(KVCoGetNewObj(CLSID_KorvelToolsProject, environment, &job), "a job");
  Check(FileOf(job.Get())->Load(Wide(path).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), "a load");
  return job;
}

void CloseJob(ComPtr<IPropertyObject>& job) {
  ComPtr<IKorvelToolsProject> project;
  job->QueryInterface(IID_OF(IKorvelToolsProject), project.AsVoidOut());
  if (project) project->Close();
  // Closing comes before the job and what it owns are destroyed; the caller's pointer is cleared
  // last, which is why it is taken by reference.
  DestroyWithOwned(job.Get());
  job.Reset();
}

}  // namespace bench
