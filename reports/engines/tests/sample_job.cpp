/*
 * Builds a job from the sample survey file and gives tests access to its objects. The constructor
 * creates the root environment, the project and the project environment in that order, runs the
 * import filter, then moves the imported objects from the file object to the project, where
 * Objects, PointNamed and New work. SampleElements reads the same file directly through libxml2,
 * giving expected values that do not pass through the import. JudgeNumbers and HaveProgram run
 * outside programs through the shell.
 */
#include "reports/engines/tests/sample_job.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "exchangexml/import/exchange_xml_import_filter.h"
#include "framework/module/com_object.h"
#include "framework/propobj/property_access.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "reports/common/table_frame_rows.h"

namespace table_test {

namespace {

const std::string kSample = std::string(KV_SOURCE_DIR) + "/samples/survey-0759-3040.xml";

void SetU8(IPropertyObject* o, int32_t id, uint8_t v) {
  o->set_Value(id, TStoredBinValue::Of(kBinUnsigned, v), 0, 0, nullptr);
}
void SetU32(IPropertyObject* o, int32_t id, uint32_t v) {
  o->set_Value(id, TStoredBinValue::Of(kBinUnsigned, v), 0, 0, nullptr);
}

}  // namespace

// Looks at direct children of the root element, so a matching tag nested deeper is not found. A
// file that cannot be parsed gives an empty list.
std::vector<SampleAttributes> SampleElements(const char* tag) {
  std::vector<SampleAttributes> found;
  xmlDocPtr doc = xmlReadFile(kSample.c_str(), nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return found;
  for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST tag) != 0) continue;
    SampleAttributes a;
    for (xmlAttrPtr at = n->properties; at != nullptr; at = at->next) {
      // libxml2 allocates this string, and the caller must free it. An attribute with an empty
      // value may come back as null, which is stored as an empty text.
      xmlChar* v = xmlNodeListGetString(doc, at->children, 1);
      a[reinterpret_cast<const char*>(at->name)] = v ? reinterpret_cast<const char*>(v) : "";
      xmlFree(v);
    }
    found.push_back(a);
  }
  xmlFreeDoc(doc);
  return found;
}

// Any early return leaves imported_ false, which is how a test learns of the failure; constructors
// here report nothing else.
SampleJob::SampleJob() {
  RegisterHostObjectModel();
  if (FAILED(KVCoCreateHostEnvironment(nullptr, nullptr, &root_))) return;
  if (FAILED(KVCoGetNewObj(CLSID_HostProject, root_.Get(), &project_))) return;
  if (FAILED(KVCoCreateProjectEnvironment(root_.Get(), project_.Get(), &env_))) return;
  KVCoCreateLog("Import", &log_);

  KVCoGetNewObj(CLSID_HostFileObject, root_.Get(), &file_);
  TComPropertyObject(file_.Get()).set_value(4, TStoredBinValue::Text(kSample), 0, false, nullptr);
  TComPropertyObjectSet target = TComPropertyObjectSet::NewObj(1, false);
  target.insert_ex(project_.Get(), false, nullptr, -1);
  auto* filter = new CComObject<TExchangeXMLImportFilter>();
  // Holds a reference to the filter until the constructor ends. The cast through IImportFilter
  // settles which base's IUnknown is meant.
  ComPtr<IUnknown> filter_held(static_cast<IUnknown*>(static_cast<IImportFilter*>(filter)));
  ComPtr<IEngineSession> session;
  if (FAILED(filter->CreateImportSession(file_.Get(), target.get(), env_.Get(), 0, nullptr, &session)) || !session)
    return;
  if (FAILED(session->StartSession(env_.Get(), log_.Get()))) return;
  // The session is ended first and its progress state read afterwards; both results must succeed
  // before the job counts as imported.
  const HRESULT committed = session->EndSession(1);
  uint8_t percent = 0;
  const HRESULT executed = session->GetProgressState(&percent);
  if (FAILED(committed) || FAILED(executed)) return;
  imported_ = true;

  // The import leaves the sample's objects with the file object that
  // brought them; the host reads a point's job (its grid, unit and geoid)
  // from its direct owner, so they join the job itself, as objects of a
  // job file are.
  const TComPropertyObjectSet imported(file_.Get(), 50, nullptr);
  // The members are collected first and moved in a second loop, so no object changes owner while
  // the set is still being walked by index.
  std::vector<ComPtr<IPropertyObject>> members;
  for (uint32_t i = 0; imported && i < imported.count(); ++i) members.emplace_back(imported.get_at(i).get());
  for (const auto& member : members) member->set_Object(50, project_.Get(), 0, nullptr, -1);
  project_->set_Value(28, TStoredBinValue::Text("UTM 54N"), 0, 0, nullptr);
  // Objects asks the project for what it owns, so this and the numbering below must come after the
  // move.
  for (const CLSID* clsid : {&CLSID_HostPoint, &CLSID_HostGpsObservation, &CLSID_HostTsOccupation})
    for (const auto& o : Objects(*clsid)) SetU8(o.Get(), 99, 1);
  for (const auto& occupation : Objects(CLSID_HostTsOccupation)) SetU32(occupation.Get(), 20, 1);
  uint32_t number = 0;
  for (const auto& shot : Objects(CLSID_HostTsObservation)) {
    SetU8(shot.Get(), 99, 1);
    SetU32(shot.Get(), 20, ++number);
  }
}

// The checks cover a constructor that stopped before making one of the two.
SampleJob::~SampleJob() {
  if (file_) DestroyWithOwned(file_.Get());
  if (project_) DestroyWithOwned(project_.Get());
}

std::vector<ComPtr<IPropertyObject>> SampleJob::Objects(REFCLSID clsid) const {
  std::vector<ComPtr<IPropertyObject>> found;
  const TComPropertyObjectSet members = table_frame::OwnedObjectsOfClass(project_.Get(), clsid);
  for (uint32_t i = 0; i < members.count(); ++i) found.emplace_back(members.get_at(i).get());
  return found;
}

// Returns the first match or null. The pointer carries no reference of its own: the ones taken by
// the search are gone on return, so it is good only while the job keeps the point.
IPropertyObject* SampleJob::PointNamed(const std::string& name) const {
  for (const auto& point : Objects(CLSID_HostPoint))
    if (GetPropertyString(point.Get(), 1) == name) return point.Get();
  return nullptr;
}

void SampleJob::SetCoordinateKind(uint32_t kind) {
  ComPtr<IPropertyObject> options;
  if (SUCCEEDED(KVCoGetProjectOptions(env_.Get(), CLSID_HostGeneralOptions, &options)) && options)
    SetU32(options.Get(), 39, kind);
}

// Gives null when the object cannot be made. Property 50 joins it to the job in the same way as
// the imported objects.
ComPtr<IPropertyObject> SampleJob::New(REFCLSID clsid) {
  ComPtr<IPropertyObject> made;
  if (SUCCEEDED(KVCoGetNewObj(clsid, env_.Get(), &made)) && made)
    made->set_Object(50, project_.Get(), 0, nullptr, -1);
  return made;
}

// Reading stops at the first word that is not a number: "1.5 2 x 3" gives 1.5 and 2. A nonzero
// exit status discards everything, even numbers already printed.
std::vector<double> JudgeNumbers(const std::string& command) {
  std::vector<double> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  if (pclose(pipe) != 0) return {};
  std::istringstream in(text);
  for (double v; in >> v;) out.push_back(v);
  return out;
}

bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace table_test
