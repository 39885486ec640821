/*
 * Forwards each exported call to the project object behind the interface pointer. The dynamic_cast
 * gives null for a null pointer as well as for an object of another class, so both answer
 * E_INVALIDARG; otherwise the load and save exports pass the job's own result back unchanged.
 */
#include "modules/KVProject/include/project_file_exports.h"

#include "framework/module/module_export.h"
#include "project/object/korvel_tools_project.h"

KV_MODULE_EXPORT HRESULT KVProjectLoad(IPropertyObject* project, const char16_t* name, uint32_t mode,
                                       TParserCallBack* callback) {
  auto* job = dynamic_cast<TKorvelToolsProject*>(project);
  return job != nullptr ? job->Load(name, mode, callback) : E_INVALIDARG;
}

KV_MODULE_EXPORT HRESULT KVProjectSave(IPropertyObject* project, const char16_t* name, BOOL remember,
                                       TParserCallBack* callback) {
  auto* job = dynamic_cast<TKorvelToolsProject*>(project);
  return job != nullptr ? job->Save(name, remember, callback) : E_INVALIDARG;
}

KV_MODULE_EXPORT HRESULT KVProjectSaveAsNewFile(IPropertyObject* project, const char16_t* name, BOOL remember,
                                                TParserCallBack* callback) {
  auto* job = dynamic_cast<TKorvelToolsProject*>(project);
  return job != nullptr ? job->SaveAsNewFile(name, remember, callback) : E_INVALIDARG;
}

KV_MODULE_EXPORT HRESULT KVProjectUnknownClass(IPropertyObject* project, uint32_t index, const char** name,
                                               uint32_t* count) {
  auto* job = dynamic_cast<TKorvelToolsProject*>(project);
  // Both outputs are checked before either is written, so a refused call changes nothing.
  if (job == nullptr || name == nullptr || count == nullptr) return E_INVALIDARG;
  const TUnknownClassStreams& unknown = job->UnknownClasses();
  // With two unknown classes, indexes 0 and 1 answer S_OK and 2 answers S_FALSE with the outputs
  // untouched. S_FALSE passes SUCCEEDED, so a caller's loop must compare with S_OK to end.
  if (index >= unknown.size()) return S_FALSE;
  *name = unknown[index].name.c_str();
  *count = unknown[index].count;
  return S_OK;
}
