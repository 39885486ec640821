#include "tools/kvhost/job_changes.h"

#include "platform/framework/execution_context.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_raw_data.h"

namespace kvhost {

namespace {

// A record the job held before, given the navigation it came without: the
// job's occupations can be processed now.
bool GainedNavigation(const TEventsMask* mask) {
  return mask != nullptr && !mask->IsEvent(kActionInserted) &&
         (mask->IsEvent(kPropSourceNavigationNames) || mask->IsEvent(kPropSourceNavigationTexts));
}

}  // namespace

JobChangeWatch::~JobChangeWatch() {
  if (agent_) agent_->Close();
}

HRESULT JobChangeWatch::Watch(IUnknown* environment) {
  HRESULT hr = IEnvironmentAgentImpl::Create(&agent_);
  return FAILED(hr) ? hr : agent_->Init(this, environment);
}

HRESULT JobChangeWatch::OnContextClosed(POExecutionContext* ctx) {
  ComPtr<IObjectSetEventsMap> events;
  if (FAILED(ctx->GetEventsMap(nullptr, &events)) || !events) return S_OK;
  for (events->Reset(); events->IsValid(); events->Next())
    if (events->CurrentObject()->is_GUID(CLSID_HostSourceRecord) != S_OK || GainedNavigation(events->CurrentMask())) {
      ++changes_;
      break;
    }
  return S_OK;
}

void JobChangeWatch::OnAgentRelease() { agent_.Reset(); }

}  // namespace kvhost
