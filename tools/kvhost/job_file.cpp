#include "tools/kvhost/job_file.h"

#include <filesystem>

#include "modules/KVProject/include/project_file_exports.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/memory.h"
#include "platform/com/persist_file.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/host/host_calls.h"
#include "platform/storage/saves_in_progress.h"
#include "project/KVProject.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace {

// An export of the module that serves the job class; null when the class
// is not registered or its module does not export it.
void* JobModuleExport(const char* name) {
  kv::KeyTree t;
  if (FAILED(kv::ReadRegistry(&t))) return nullptr;
  const auto path = t.GetText("CLSID\\" + kv::GuidToText(CLSID_KorvelToolsProject) + "\\InprocServer32");
  void* module = nullptr;
  if (!path || FAILED(kv::LoadComModule(*path, &module))) return nullptr;
  return kv::LoadedModuleSymbol(module, name);
}

// A null name with STGM_CREATE makes a new, unnamed job.
HRESULT CallLoad(IPropertyObject* job, const char16_t* name, uint32_t mode, TParserCallBack* callback) {
  if (auto load = reinterpret_cast<KVProjectLoadFn>(JobModuleExport(kKVProjectLoadExport)))
    return load(job, name, mode, callback);
  auto persist = ComPtr<IPropertyObject>(job).As<IPersistFile>();
  return persist ? persist->Load(name, mode) : E_NOINTERFACE;
}

HRESULT CallSave(IPropertyObject* job, const std::u16string& name, bool replace, TParserCallBack* callback) {
  if (auto save = reinterpret_cast<KVProjectSaveFn>(
          JobModuleExport(replace ? kKVProjectSaveExport : kKVProjectSaveAsNewFileExport)))
    return save(job, name.c_str(), 0, callback);
  auto persist = ComPtr<IPropertyObject>(job).As<IPersistFile>();
  return persist ? persist->Save(name.c_str(), 0) : E_NOINTERFACE;
}

// A job is opened and saved under its full path, as the office
// application opens one from its file dialog: its name (property 1) then
// tells the folder it is in (the project text's "Project folder"),
// whatever folder kvhost was started in.
std::string AbsolutePath(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(file, ec);
  return ec ? file : path.lexically_normal().string();
}

}  // namespace

Job::~Job() {
  if (!project_) return;
  if (auto job = project_.As<IKorvelToolsProject>()) job->Close();
  DestroyWithOwned(project_.Get());
}

HRESULT NewJob(IUnknown* environment, std::optional<Job>* out, std::ostream& err) {
  ComPtr<IPropertyObject> project;
  HRESULT hr = KVCoGetNewObj(CLSID_KorvelToolsProject, environment, &project);
  if (SUCCEEDED(hr) && !project) hr = E_FAIL;
  if (hr == E_OUTOFMEMORY) {
    // Its module did not fit into the memory left: registered all the same.
    ReportFailure(err, "", "cannot make a job", hr);
    return hr;
  }
  if (FAILED(hr)) {
    ReportFailure(err, "", "cannot make a job", "the job class is not registered (kvhost reg add KVProject.so)", hr);
    return hr;
  }
  out->emplace(project);
  return S_OK;
}

HRESULT NewEmptyJob(IUnknown* environment, std::optional<Job>* out, std::ostream& err) {
  HRESULT hr = NewJob(environment, out, err);
  if (FAILED(hr)) return hr;
  hr = CallLoad((*out)->get(), nullptr, STGM_CREATE, nullptr);
  // The host starts a new project with its module list (none here), which
  // gives the job its kind.
  if (SUCCEEDED(hr))
    if (auto project = ComPtr<IPropertyObject>((*out)->get()).As<IKorvelToolsProject>()) hr = project->InitProject(nullptr);
  if (FAILED(hr)) ReportFailure(err, "", "cannot make a job", hr);
  return hr;
}

HRESULT LoadJob(IUnknown* environment, const std::string& file, uint32_t mode, ProgressDisplay& progress,
                std::optional<Job>* out, std::ostream& err) {
  HRESULT hr = NewJob(environment, out, err);
  if (FAILED(hr)) return hr;
  JobFileProgress callback(progress, "Loading " + file, file, err);
  callback.Start();
  hr = CallLoad((*out)->get(), FileNameToUtf16(AbsolutePath(file)).c_str(), mode, &callback);
  if (SUCCEEDED(hr)) callback.Finished();
  progress.Done();
  if (FAILED(hr)) ReportFailure(err, file, "cannot load the job", JobFileTrouble(file, hr), hr);
  return hr;
}

std::vector<UnknownClass> UnknownClassesOf(IPropertyObject* job) {
  std::vector<UnknownClass> classes;
  auto next = reinterpret_cast<KVProjectUnknownClassFn>(JobModuleExport(kKVProjectUnknownClassExport));
  const char* name = nullptr;
  uint32_t count = 0;
  for (uint32_t index = 0; next != nullptr && next(job, index, &name, &count) == S_OK; ++index)
    classes.push_back({name != nullptr ? name : "", count});
  return classes;
}

std::string UnknownObjectsText(const std::vector<UnknownClass>& classes) {
  std::string text;
  for (const UnknownClass& c : classes)
    text += (text.empty() ? "" : " and ") + std::to_string(c.count) + (c.count == 1 ? " object" : " objects") +
            " of the class " + c.name;
  return text;
}

HRESULT SaveJob(IPropertyObject* job, const std::string& file, ProgressDisplay& progress, std::ostream& err,
                bool replace) {
  JobFileProgress callback(progress, "Saving " + file, file, err);
  callback.CountDiskWork();
  const std::string path = AbsolutePath(file);
  // A stop that comes during the save gives it up, the file as it was; one
  // whose grace ends while the disk still takes it says so as it ends the
  // process.
  std::error_code ec;
  const std::string cut_short = "the job " + file + " was not saved: a stop came while it was being written, and " +
                                (std::filesystem::exists(path, ec) ? "the file is as it was before" : "no file was made");
  kv::storage::TWordsIfCutShort words(path, cut_short);
  callback.Start();
  const HRESULT hr = CallSave(job, FileNameToUtf16(path), replace, &callback);
  if (SUCCEEDED(hr)) callback.Finished();
  progress.Done();
  if (words.Forget() && hr == E_ABORT && StopRequested()) Warn(err, cut_short);
  // kvhost found the name free before its work: another writer took it since.
  if (hr == STG_E_FILEALREADYEXISTS)
    ReportFailure(err, file, "cannot save the job",
                  "the file exists: another program wrote it while the job was being saved, and it was left as it "
                  "is; give --force to replace it",
                  hr);
  else if (FAILED(hr))
    ReportFailure(err, file, "cannot save the job", hr);
  return hr;
}

}  // namespace kvhost
