#include "exchangexml/import/exchange_xml_import_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/exchange_xml_log.h"
#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/import/exchange_xml_import_filter.h"
#include "exchangexml/import/import_writes.h"
#include "platform/framework/map_object.h"
#include "framework/paths/path_parts.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/com/guid_text.h"
#include "platform/com/memory.h"
#include "platform/com/service_provider.h"
#include "platform/framework/commands/selection_source.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/posts.h"
#include "platform/framework/undo.h"
#include "platform/host/objects/host_classes.h"
#include "platform/process/test_seams.h"

using namespace exchange_import;

namespace {

// A test seam: KV_TEST_HOLD_EXCHANGE_IMPORT names a FIFO; each import's
// worker waits there, before it reads its file, until a writer has opened
// the FIFO and closed it again, so that a test acts while an import is
// under way (a remote server's import of a crew's change file). Nothing
// sets it but tests.
void HoldAtTestFifo() { kv::process::HoldAtTestFifo(kv::process::TestSeam("KV_TEST_HOLD_EXCHANGE_IMPORT")); }

constexpr uint32_t kStringImport = 159;
constexpr int32_t kPropFileName = 1;
constexpr int32_t kPropName = 1;
constexpr int32_t kPropImported = 15;
constexpr int32_t kPropSourceId = 55;
constexpr int32_t kPropTarget = 60;
constexpr uint32_t kInsertFlags = 6;

// GPS "Type" bits and "SolutionType" bits that choose the class.
constexpr int32_t kGpsBase = 1;
constexpr int32_t kGpsAutoTopo = 4;
constexpr int32_t kGpsStandalone = 128;
constexpr int32_t kTsStation = 1;
constexpr int32_t kLevelRun = 1;

// Gathers the objects of the modify posts the target sends while a change
// is imported; destroyed objects stay out.
class TImportPostReceiver : public TPOPostTarget {
 public:
  explicit TImportPostReceiver(IPropertyObjectSet* set) : set_(set) {}
  HRESULT ReceivePost(const TModifyPost& post) override {
    if (post.IsAction(kActionDestroyed) || post.GetObject() == nullptr) return S_OK;
    ComPtr<IPropertyObject> object;
    if (SUCCEEDED(post.GetObject()->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut())) && object)
      set_->insert(object.Get(), 0, nullptr, -1);
    return S_OK;
  }

 private:
  IPropertyObjectSet* set_;
};

// Undoing an imported file's step marks the file as not imported again;
// redoing it marks it imported.
class TImportFileUndoAction : public TUndoAction {
 public:
  explicit TImportFileUndoAction(IPropertyObject* file) : file_(file) {}
  HRESULT Invert() override {
    const uint8_t now = GetPropertyByte(file_.Get(), kPropImported) != 0 ? 0 : 1;
    return file_->set_Value(kPropImported, TStoredBinValue::Of(kBinUnsigned, now), 0, 0, CurrentContext());
  }

 private:
  ComPtr<IPropertyObject> file_;
};

uint32_t FileId(const TExchangeXMLElement& element) {
  return static_cast<uint32_t>(element.GetInt(kXaId, static_cast<int32_t>(kExchangeXMLNoId)));
}

bool IsDestroyedObject(IPropertyObject* object) {
  TMapPropertyObjectImp* map = object->GetMapObject();
  return map != nullptr && map->IsDestroyed();
}

}  // namespace

TExchangeXMLImportFilterSession::TExchangeXMLImportFilterSession() = default;

// The worker reads the element tree and the maps: it ends before they go.
TExchangeXMLImportFilterSession::~TExchangeXMLImportFilterSession() { StopAndJoin(); }

HRESULT TExchangeXMLImportFilterSession::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IUnknown || iid == IID_OF(IEngineSession))
    *ppv = static_cast<IEngineSession*>(this);
  else if (iid == IID_OF(IFilterSessionSetup))
    *ppv = static_cast<IFilterSessionSetup*>(this);
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

IPropertyObject* TExchangeXMLImportFilterSession::TargetObject() const {
  IPropertyObjectSet* target = GetTarget();
  if (target == nullptr || target->count() == 0) return nullptr;
  ComPtr<IPropertyObject> first;
  target->get_at(0, &first);
  return first.Get();  // the target set holds it
}

IUnknown* TExchangeXMLImportFilterSession::ImportEnvironment() const {
  return GetFilterEnvironment() != nullptr ? GetFilterEnvironment() : Environment();
}

void TExchangeXMLImportFilterSession::LogLine(std::string_view line) {
  LogStream().Message(YString(line), kLogEvent);
}

void TExchangeXMLImportFilterSession::NoteImported(IPropertyObject* object) {
  TExchangeXMLImportState::NoteImported(object);
}

// The file names its target before the worker starts: linking it adds a
// referrer to the target, a job the host's thread reads and edits meanwhile.
HRESULT TExchangeXMLImportFilterSession::PrepareSession() {
  if (IPropertyObject* const file = GetFileObject(); file != nullptr)
    file->set_Object(kPropTarget, TargetObject(), 1, nullptr, -1);
  return IImportFilterSessionImpl<CThread>::PrepareSession();
}

HRESULT TExchangeXMLImportFilterSession::Execute() {
  HoldAtTestFifo();
  ScopedExchangeXMLLog log([this](std::string_view line) { LogLine(line); });
  IPropertyObject* const file = GetFileObject();
  file_path_ = GetFileName();

  // What the reader says of a file it cannot read is the session's status
  // too: whoever polls the session (the remote server's import of its
  // incoming files) names why.
  std::string why;
  HRESULT read = S_OK;
  std::string read_otherwise;
  {
    ScopedExchangeXMLLog read_log([&](std::string_view line) {
      LogLine(line);
      why = line;
    });
    read = ExchangeXMLFileReader(file_path_, root_, &read_otherwise);
  }
  // A file read otherwise than it declares is imported, with a warning.
  if (!read_otherwise.empty()) LogStream().Message(YString(read_otherwise), kLogWarning);
  read_result_ = read == S_OK ? S_OK : (FAILED(read) ? read : kExchangeXMLNotWellFormed);
  if (read_result_ != S_OK) {
    SetStatusText(YString(why));
    return read_result_;
  }

  file_status_ = root_.GetInt(kXaStatus, 0);
  system_name_ = root_.GetText(kXaSystem);
  const YString& id_text = root_.GetText(kXaId);
  CLSID source{};
  if (!id_text.empty() && CLSIDFromString(Utf8ToUtf16(id_text).c_str(), &source) == S_OK && file != nullptr)
    SetPropertyRaw(file, kPropSourceId, &source, true, 0, nullptr);
  const YString& name = root_.GetText(kXaName);
  if (!name.empty() && file != nullptr) SetPropertyRaw(file, kPropFileName, &name, true, 0, nullptr);

  HRESULT result = S_OK;
  if (file_status_ == kXmlStatusUpdated) {
    change_file_ = false;
    container_ = file;
    file_object_ = file;
    CurrentContextState quiet(nullptr, false);
    result = ImportElements();
  }
  SetProgress(100);
  return result;
}

HRESULT TExchangeXMLImportFilterSession::GetFinalText(BSTR* text) {
  // Read once the worker has ended (the state then holds its result).
  if (IsFinished() == S_OK && read_result_ != S_OK) return kv::TextToBstr(YString(), text);
  return IImportFilterSessionImpl<CThread>::GetFinalText(text);
}

HRESULT TExchangeXMLImportFilterSession::Commit() {
  IPropertyObject* const target = TargetObject();
  if (target == nullptr) return IImportFilterSessionImpl<CThread>::Commit();
  if (read_result_ != S_OK) return read_result_;
  ScopedExchangeXMLLog log([this](std::string_view line) { LogLine(line); });
  IPropertyObject* const file = GetFileObject();
  IUnknown* const environment = ImportEnvironment();

  container_ = target;
  KVCoCreateFastPropertyObjectSet(0, &selection_);
  TImportPostReceiver receiver(selection_.Get());
  TPropertyObjectEventsImpl events(&receiver);
  events.Attach(target);

  YString caption = LoadModuleString(kStringImport);
  if (caption.empty()) caption = "Import";
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) when a
  // literal and a text are first joined into a temporary here.
  caption += ' ';
  caption += GetFileNamePart(file_path_);
  POExecutionContext context;
  if (GetSessionFlags() & kImportNoUndoStep)
    context.Init(caption, nullptr, environment, true);
  else
    context.Init(caption, environment, true);
  if (IOleUndoManager* manager = context.GetUndoManager(); manager != nullptr && file != nullptr) {
    ComPtr<IOleUndoUnit> unit;
    if (SUCCEEDED(KVCoCreateUndoUnit("", manager, new TImportFileUndoAction(file), &unit)) && unit)
      manager->Add(unit.Get());
  }

  HRESULT result = S_OK;
  if (file_status_ == kXmlStatusUpdated) {
    // The framework's insertion makes the file object (with everything the
    // worker built inside it) a member of the target in one change.
    TComPropertyObjectSet files = TComPropertyObjectSet::NewObj(1, false);
    files.insert_ex(file, false, nullptr, -1);
    result = TComPropertyObject(target).insert_objects(files.get(), kInsertFlags, 0, &context);
    if (result == S_OK) BindWholeFileIds(target, &context);
  } else {
    result = CommitChangeFile();
    // The session's state is its result for whoever polls it (the remote
    // server's import of its incoming files).
    if (result == kExchangeXMLChangeConflict) SetCurrentState(result);
  }
  context.Release(result == S_OK, false);
  events.DetachAll();

  if (result == S_OK) {
    for (const ComPtr<IPropertyObject>& object : imported_)
      if (!destroyed_.contains(object.Get()) && !IsDestroyedObject(object.Get()))
        selection_->insert(object.Get(), 0, nullptr, -1);
    ComPtr<IServiceProvider> services;
    ComPtr<IPropertyObjectSelectionSource> source;
    if (selection_->count() != 0 && environment != nullptr &&
        SUCCEEDED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) && services &&
        SUCCEEDED(services->QueryService(IID_OF(IPropertyObjectSelectionSource),
                                         IID_OF(IPropertyObjectSelectionSource), source.AsVoidOut())) &&
        source)
      source->UpdateSelection(environment, selection_.Get(), kSelectAdd, 0, 0);
  }
  selection_.Reset();
  if (file != nullptr) file->set_Value(kPropImported, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), 0, 1, nullptr);
  args_.flags |= kImportCommitted;
  if (result != S_OK) return result;
  return IImportFilterSessionImpl<CThread>::Commit();
}

// A whole file of a source that names itself seeds the target: its ids are
// bound in the target's source-handle map, in the import's undo step, so the
// source's later change files reach the objects this file brought. An id
// the target already binds keeps its object.
void TExchangeXMLImportFilterSession::BindWholeFileIds(IPropertyObject* target, POExecutionContext* context) {
  IPropertyObject* const file = GetFileObject();
  if (file == nullptr) return;
  TStoredBinValue id;
  GUID source{};
  if (file->get_Value(kPropSourceId, &id, 0) != S_OK || id.GetData() == nullptr || id.GetSize() != sizeof(GUID))
    return;
  std::memcpy(&source, id.GetData(), sizeof(GUID));
  ComPtr<ISrcHandle2ObjectMap> map;
  if (source == GUID_NULL || FAILED(target->QueryInterface(IID_OF(ISrcHandle2ObjectMap), map.AsVoidOut())) || !map)
    return;
  CurrentContextState state(context, true);
  for (const auto& [file_id, object] : id_map_)
    if (file_id != 0 && object && !destroyed_.contains(object.Get()) && !IsDestroyedObject(object.Get()))
      map->SetObjectSrcHandle(&source, file_id, object.Get());
}

HRESULT TExchangeXMLImportFilterSession::CommitChangeFile() {
  IPropertyObject* const file = GetFileObject();
  IPropertyObject* const target = container_.Get();
  change_file_ = true;
  file_object_ = file;
  has_source_id_ = false;
  if (file != nullptr) {
    TStoredBinValue id;
    if (file->get_Value(kPropSourceId, &id, 0) == S_OK && id.GetData() != nullptr && id.GetSize() == sizeof(GUID)) {
      std::memcpy(&source_id_, id.GetData(), sizeof(GUID));
      has_source_id_ = source_id_ != GUID_NULL;
    }
  }
  handle_map_.Reset();
  target->QueryInterface(IID_OF(ISrcHandle2ObjectMap), handle_map_.AsVoidOut());

  // Taken in part, such a file would write its new element over another
  // crew's object, and its other elements naming the id (and every later
  // file of its source) would reach that object too.
  if (const std::vector<std::string> conflicts = ConflictingNewElements(); !conflicts.empty()) {
    std::string reason;
    for (const std::string& conflict : conflicts) reason += conflict + "; ";
    reason += "nothing of the file was imported";
    LogStream().Message(YString(reason), kLogError);
    SetStatusText(YString(reason));
    return kExchangeXMLChangeConflict;
  }

  const YString name = file != nullptr ? GetPropertyString(file, kPropFileName) : YString();
  TComPropertyObject record = FindMemberByKey(target, kPropOwner, &CLSID_HostSourceRecord, name);
  if (!record) {
    ComPtr<IPropertyObject> made = NewObject(CLSID_HostSourceRecord);
    if (made) {
      record = made.Get();
      SetPropertyRaw(record.get(), kPropFileName, &name, true, 0, nullptr);
      record->set_Object(kPropOwner, target, 1, CurrentContext(), -1);
    }
  }
  source_file_record_ = record.get();
  // A stop commits what was imported so far: the remote server relies on
  // the session's result, not on the walk's.
  ImportElements();
  return S_OK;
}

std::vector<std::string> TExchangeXMLImportFilterSession::ConflictingNewElements() {
  std::vector<std::string> conflicts;
  brought_again_.clear();
  for (const auto& child : root_.Children()) {
    const TExchangeXMLElement& element = *child;
    const char* kind = nullptr;
    switch (element.Kind()) {
      case kXmlPoint: kind = "Point"; break;
      case kXmlGPS: kind = "GPS"; break;
      case kXmlTS: kind = "TS"; break;
      case kXmlDL: kind = "DL"; break;
      default: continue;
    }
    const uint32_t id = FileId(element);
    if (ElementStatus(element) != kXmlStatusNew || !element.HasAttribute(kXaName) || id == kExchangeXMLNoId ||
        id == 0)
      continue;
    IPropertyObject* const bound = FindObject(id, nullptr);
    if (bound == nullptr) continue;
    const YString held = GetPropertyString(bound, kPropName);
    const YString& described = element.GetText(kXaName);
    const std::string what = "the new " + std::string(kind) + " '" + described + "' (id " + std::to_string(id) + ")";
    if (held != described) {
      conflicts.push_back(what + " would overwrite '" + held +
                          "', which an earlier file of the same source brought under that id");
      continue;
    }
    // The same name is the same file again only when it brings what the
    // object holds; another crew's point of that name is still theirs.
    const std::vector<std::string> changes = ChangesToBoundObject(bound, element);
    if (changes.empty()) {
      brought_again_.insert(&element);
      continue;
    }
    std::string differences;
    for (const std::string& change : changes) differences += (differences.empty() ? "" : ", ") + change;
    conflicts.push_back(what + " would overwrite the " + (element.Kind() == kXmlPoint ? "point" : "level run") +
                        " of that name that an earlier file of the same source brought under that id: " +
                        differences);
  }
  return conflicts;
}

void TExchangeXMLImportFilterSession::FindOrMakeBound(const TExchangeXMLElement& element, const CLSID& clsid) {
  const uint32_t id = FileId(element);
  if (id == kExchangeXMLNoId || FindObject(id, &clsid) != nullptr) return;
  // Only an object that can be bound and owned is made: none for a deleted
  // element, none for an id another object holds, none where ids cannot be
  // bound at all.
  if (ElementStatus(element) == kXmlStatusDeleted || FindObject(id, nullptr) != nullptr) return;
  if (id == 0 || (change_file_ && (!has_source_id_ || !handle_map_))) return;
  ComPtr<IPropertyObject> made = NewObject(clsid);
  if (!made) return;
  RegisterObject(made.Get(), id);
  if (FindObject(id, nullptr) != made.Get()) return;  // not bound: it goes with `made`
  NoteMadeHere(made.Get(), id);
}

void TExchangeXMLImportFilterSession::ImportBoundContent(const TExchangeXMLElement& element) {
  // Written again, it would change nothing but make the point a new
  // coordinate record (and a second design link): the same file again
  // leaves the job as it was.
  if (brought_again_.contains(&element)) return;
  IPropertyObject* const object = FindObject(FileId(element), nullptr);
  if (object == nullptr) return;
  ComPtr<IPropertyObject> keep(object);
  bool handled = false;
  switch (element.Kind()) {
    case kXmlGPS:
      if (object->is_GUID(CLSID_HostGpsOccupation) == S_OK)
        handled = ImportGPSOccupation(object, element);
      else if (object->is_GUID(CLSID_HostGpsObservation) == S_OK)
        handled = ImportGPSObservation(object, element);
      break;
    case kXmlTS:
      if (object->is_GUID(CLSID_HostTsOccupation) == S_OK)
        handled = ImportTSStation(object, element);
      else if (object->is_GUID(CLSID_HostTsObservation) == S_OK)
        handled = ImportTSObservation(object, element);
      break;
    case kXmlDL:
      if (object->is_GUID(CLSID_HostLevelRun) == S_OK)
        handled = ImportLevelRun(object, element);
      else if (object->is_GUID(CLSID_HostLevelObservation) == S_OK)
        handled = ImportLevelObservation(object, element);
      break;
    case kXmlPoint:
      if (object->is_GUID(CLSID_HostPoint) == S_OK) handled = ImportPoint(object, element);
      break;
    default:
      return;
  }
  if (!handled) DiscardIfMadeHere(object);
}

void TExchangeXMLImportFilterSession::DiscardUnkeptObjects() {
  std::vector<IPropertyObject*> made(made_here_.begin(), made_here_.end());
  for (IPropertyObject* object : made) DiscardIfMadeHere(object);
}

HRESULT TExchangeXMLImportFilterSession::ImportElements() {
  const auto& elements = root_.Children();
  HRESULT result = S_OK;
  // Pass 1: definitions, and the objects of the file ids.
  for (const auto& child : elements) {
    if (StopRequested()) {
      result = S_FALSE;
      break;
    }
    const TExchangeXMLElement& element = *child;
    switch (element.Kind()) {
      case kXmlPoint:
        // A point element without "Name" updates a known point only.
        if (element.HasAttribute(kXaName)) FindOrMakeBound(element, CLSID_HostPoint);
        break;
      case kXmlLayer: ImportLayer(element); break;
      case kXmlCode: ImportCode(element); break;
      case kXmlCamera: ImportCamera(element); break;
      case kXmlGPS: {
        const int32_t type = element.GetInt(kXaGPSType, 0);
        const bool occupation = (type & kGpsBase) || (element.GetInt(kXaSolutionType, 0) & kGpsStandalone);
        const CLSID& find_as = occupation ? CLSID_HostGpsOccupation : CLSID_HostGpsObservation;
        const uint32_t id = FileId(element);
        if (id == kExchangeXMLNoId || FindObject(id, &find_as) != nullptr) break;
        FindOrMakeBound(element, occupation               ? CLSID_HostGpsOccupation
                                 : (type & kGpsAutoTopo) ? CLSID_HostAutoTopoObservation
                                                          : CLSID_HostStaticVector);
        break;
      }
      case kXmlTS:
        FindOrMakeBound(element, (element.GetInt(kXaTSType, 0) & kTsStation) ? CLSID_HostTsOccupation
                                                                               : CLSID_HostTsObservation);
        break;
      case kXmlDL:
        FindOrMakeBound(element, (element.GetInt(kXaDLType, 0) & kLevelRun) ? CLSID_HostLevelRun
                                                                            : CLSID_HostLevelObservation);
        break;
      default: break;
    }
  }
  // Pass 2: the objects' content; deleted points wait for pass 3, after
  // every observation that may still refer to them.
  for (size_t i = 0; result == S_OK && i < elements.size(); ++i) {
    if (StopRequested()) {
      result = S_FALSE;
      break;
    }
    const TExchangeXMLElement& element = *elements[i];
    if (element.Kind() == kXmlPoint && ElementStatus(element) == kXmlStatusDeleted) continue;
    ImportBoundContent(element);
  }
  // Pass 3: the deleted points.
  for (size_t i = 0; result == S_OK && i < elements.size(); ++i) {
    if (StopRequested()) {
      result = S_FALSE;
      break;
    }
    const TExchangeXMLElement& element = *elements[i];
    if (element.Kind() == kXmlPoint && ElementStatus(element) == kXmlStatusDeleted) ImportBoundContent(element);
  }
  DiscardUnkeptObjects();
  return result;
}
