/*
 * Answers which environment serves an object, through the one process-wide resolver or through the
 * object's own interface, with null for none.
 */
#include "platform/framework/object_environment.h"

#include <atomic>

namespace {
std::atomic<TObjectEnvironmentResolver> g_environment_resolver{nullptr};
}  // namespace

void KVSetObjectEnvironmentResolver(TObjectEnvironmentResolver resolver) { g_environment_resolver = resolver; }

ComPtr<IUnknown> KVResolveObjectEnvironment(IUnknown* object) {
  // One load, so the pointer tested is the pointer called.
  TObjectEnvironmentResolver resolver = g_environment_resolver.load();
  return resolver != nullptr && object != nullptr ? resolver(object) : ComPtr<IUnknown>();
}

ComPtr<IUnknown> KVCoGetObjectEnvironment(IUnknown* object) {
  ComPtr<IUnknown> environment;
  ComPtr<IObjectEnvironment> face;
  if (object == nullptr || FAILED(object->QueryInterface(IID_OF(IObjectEnvironment), face.AsVoidOut())) || !face)
    return environment;
  // S_FALSE counts as success for FAILED, hence the exact test.
  if (face->GetObjectEnvironment(&environment) != S_OK) environment = nullptr;
  return environment;
}
