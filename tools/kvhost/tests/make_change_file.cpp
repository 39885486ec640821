// Writes a change file as a field station's writer would: the exchange-XML
// exporter in change mode, over an execution context that added one point
// to a field job. The session tests place it into a server job.
//   make_change_file FILE POINT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchangexml/export/exchange_xml_exporter.h"
#include "platform/framework/environment.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"

namespace {

const char kFieldJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/field/Field.kvp</p></obj>
  <obj class="Point" h="2"><p id="1">FIELD-0</p><ref id="50" h="1"/></obj>
</objects>
)";

// The field job's id: a change file names the job its objects come from.
constexpr GUID kFieldJobId = MakeGuid("0d9a41c2-5e37-4b8f-a2c6-71e3f09b5d44");
constexpr int32_t kJobIdProperty = 55;
constexpr int32_t kJobMembers = 50;

int Fail(const char* why) {
  std::fprintf(stderr, "make_change_file: %s\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: make_change_file FILE POINT");
  setenv("LC_ALL", "C", 1);
  RegisterHostObjectModel();
  ComPtr<IUnknown> environment;
  if (FAILED(KVCoCreateEnvironment(true, &environment))) return Fail("no environment");
  THostFixture job;
  if (FAILED(job.Load(kFieldJob, environment.Get()))) return Fail("the field job cannot be built");
  IPropertyObject* project = job.Object(1);
  if (FAILED(project->set_Value(kJobIdProperty, TStoredBinValue({kBinRecord, sizeof(GUID), 1}, &kFieldJobId), 0, 0,
                                nullptr)))
    return Fail("the field job takes no id");
  POExecutionContext context;
  if (FAILED(context.Init("Edit", environment.Get(), true))) return Fail("no execution context");
  ComPtr<IPropertyObject> point;
  ComPtr<IPropertyObjectSet> members;
  if (FAILED(KVCoGetNewObj(CLSID_HostPoint, environment.Get(), &point)) || !point ||
      FAILED(point->set_Value(1, TStoredBinValue::Text(argv[2]), 0, 1, &context)) ||
      FAILED(project->get_Members(kJobMembers, nullptr, &members)) || !members ||
      FAILED(members->insert(point.Get(), 1, &context, -1)))
    return Fail("the point cannot be added");
  ExchangeXMLExporter exporter;
  const DWORD written = exporter.ExportToFile(argv[1], project, environment.Get(), nullptr, nullptr, true);
  context.Release(true, false);
  return written == 0 ? 0 : Fail("the exporter wrote no file");
}
