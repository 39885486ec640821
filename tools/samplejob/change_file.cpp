#include "tools/samplejob/change_file.h"

#include "exchangexml/export/exchange_xml_exporter.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/objects/host_values.h"

namespace {

const char kFieldJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">field.kvp</p></obj>
</objects>
)";

// The field job's id, fixed: every change file of this writer comes from the
// same source, as those of one field job do.
constexpr GUID kFieldJobId = MakeGuid("5E0C7A61-2B94-4D3F-9A18-C6E2F07B4D95");

}  // namespace

HRESULT WriteChangeFileAddingPoint(const std::string& path, const std::string& point, IUnknown* environment,
                                   std::string& error) {
  if (point.empty()) {
    error = "the point needs a name";
    return E_INVALIDARG;
  }
  THostFixture job;
  if (job.Load(kFieldJob, environment) != S_OK) {
    error = "the field job does not load: " + std::string(job.Error());
    return E_FAIL;
  }
  IPropertyObject* const project = job.Object(1);
  if (project->set_Value(55, TStoredBinValue::Of(kBinRecord, kFieldJobId), 0, 0, nullptr) != S_OK) {
    error = "the field job takes no source id";
    return E_FAIL;
  }
  // The change file holds what the open context recorded: the edit stays
  // open while the exporter writes, and is then dropped.
  POExecutionContext context;
  if (FAILED(context.Init("Edit", environment, true))) {
    error = "no execution context";
    return E_FAIL;
  }
  ComPtr<IPropertyObject> added;
  HRESULT hr = KVCoGetNewObj(CLSID_HostPoint, environment, &added);
  if (SUCCEEDED(hr) && added) {
    job.Adopt(added.Get());
    hr = added->set_Value(1, TStoredBinValue::Text(point.c_str()), 0, 1, &context);
    if (SUCCEEDED(hr)) hr = added->set_Object(kPropOwner, project, 1, &context, -1);
  }
  if (FAILED(hr) || !added) {
    context.Release(false, false);
    error = "the point cannot be added";
    return FAILED(hr) ? hr : E_FAIL;
  }
  ExchangeXMLExporter exporter;
  const DWORD written = exporter.ExportToFile(path, project, environment, nullptr, nullptr, true);
  context.Release(false, false);
  if (written != 0) {
    error = "the exporter could not write " + path + " (error " + std::to_string(written) + ")";
    return E_FAIL;
  }
  return S_OK;
}
