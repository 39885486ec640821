/*
 * Turns a project's objects into XML elements below one root and hands the root's finished
 * children to a file writer. ExportToFile resets the run's state, opens the writer, lets ExportAll
 * walk the members class by class, then finishes or abandons the file. The walks go through
 * ExportObject, which filters, finds the parent element, picks the change mask and dispatches by
 * class. A full export passes root children on after each object, holding them back from the first
 * one that still awaits a picture; a change file stays in memory to the end and takes only objects
 * with recorded events. exported_ and root_objects_ hold raw pointers into the element tree, so
 * they must be kept in step with whatever WriteFinished takes out of it.
 */
#include "exchangexml/export/exchange_xml_exporter.h"

#include <cstring>
#include <vector>

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/export/exporter_values.h"
#include "framework/numbers/number_text.h"
#include "platform/com/guid_text.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/commands/object_handles.h"
#include "platform/framework/environment.h"
#include "platform/framework/map_object.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/framework/stored_value.h"
#include "platform/host/objects/host_classes.h"

using exchange_xml::ReadObject;

namespace {

// Property ids count per class, so one number can stand twice: 48 on a point is the set of its
// codes, on a point code the point it belongs to. Some of them also serve as event codes when a
// change mask or an old object is asked for.
constexpr int32_t kPropName = 1;
constexpr int32_t kPropSourceId = 55;
constexpr int32_t kPropCodeAttributes = 40;
constexpr int32_t kPropPointCodes = 48;
constexpr int32_t kPropPointCodePoint = 48;
constexpr int32_t kPropCodeAttributeParent = 40;
constexpr int32_t kPropImageKind = 5;
constexpr int32_t kPropImagePoint = 2;
constexpr int32_t kPropImageObservation = 80;
constexpr int32_t kPropImageCamera = 79;
// An image of another kind, or with no kind at all (read as 0), is looked up through its
// observation instead.
constexpr uint8_t kImageOfPoint = 2;

// The class table: the first row whose class the object is of decides.
enum ClassRow : int {
  kRowPoint,
  kRowGpsOccupation,
  kRowGpsObservation,
  kRowLevelObservation,
  kRowTsObservation,
  kRowLevelRun,
  kRowTsOccupation,
  kRowLayer,
  kRowCode,
  kRowCodeAttribute,
  kRowPointCode,
  kRowImage,
  kRowCamera,
  kRowCount,
  // One past the last valid index, so it must not be used on kRowClasses.
  kNoRow = kRowCount,
};

// Indexed by ClassRow, so both lists must keep the same order. A row added to the enum alone would
// leave a null pointer at the end, which FindRow would dereference.
const CLSID* const kRowClasses[kRowCount] = {
    &CLSID_HostPoint,        &CLSID_HostGpsOccupation, &CLSID_HostGpsObservation, &CLSID_HostLevelObservation,
    &CLSID_HostTsObservation, &CLSID_HostLevelRun,     &CLSID_HostTsOccupation,   &CLSID_HostLayer,
    &CLSID_HostCode,         &CLSID_HostCodeAttribute, &CLSID_HostPointCode,      &CLSID_HostImage,
    &CLSID_HostCamera,
};

// One object can answer S_OK to more than one class id, so the order of the rows matters: where
// two rows would match, the earlier one decides.
int FindRow(IPropertyObject* object) {
  for (int row = 0; row < kRowCount; ++row)
    if (object->is_GUID(*kRowClasses[row]) == S_OK) return row;
  return kNoRow;
}

bool IsOfClass(IPropertyObject* object, const CLSID& clsid) {
  return object != nullptr && object->is_GUID(clsid) == S_OK;
}

// The members of a set, held: the walk writes nothing, but a live view
// must not shift under it.
std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* object, int32_t id, const CLSID& clsid) {
  // A null object, a failed call and an empty set all give an empty list.
  std::vector<ComPtr<IPropertyObject>> members;
  ComPtr<IPropertyObjectSet> set;
  if (object == nullptr || FAILED(object->get_Members(id, &clsid, &set)) || !set) return members;
  const uint32_t count = set->count();
  members.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // A member that can't be fetched is skipped, so the list may be shorter than the set's count.
    ComPtr<IPropertyObject> member;
    if (SUCCEEDED(set->get_at(i, &member)) && member) members.push_back(member);
  }
  return members;
}

}  // namespace

ExchangeXMLExporter::ExchangeXMLExporter() : root_(std::make_unique<TExchangeXMLElement>(kXmlRData)) {}

ExchangeXMLExporter::~ExchangeXMLExporter() = default;

bool IsInsertEvent(const TEventsMask* mask) { return mask != nullptr && mask->IsEvent(kActionInserted); }

// An object with both the inserted and the destroyed event counts as inserted, not as deleted.
bool IsDeleteEvent(const TEventsMask* mask) {
  return mask != nullptr && mask->IsEvent(kActionDestroyed) && !mask->IsEvent(kActionInserted);
}

// A null mask means that no changes are being picked out, so each property counts as changed and
// the object is written in full.
bool HasEvent(const TEventsMask* mask, int32_t code) { return mask == nullptr || mask->IsEvent(code); }

bool ExchangeXMLExporter::AcceptObject(IPropertyObject* object) {
  return filter_ == nullptr || filter_->Test(object) == kFilterAccepts;
}

// The source's handle map is asked first, if the source has one; the object's own handle is the
// fallback. Null gives 0.
uint32_t ExchangeXMLExporter::GetObjectId(IPropertyObject* object) {
  uint32_t handle = 0;
  if (object == nullptr) return 0;
  if (handles_) {
    if (SUCCEEDED(handles_->GetHandleByObject(object, 1, 1, &handle))) return handle;
    // The failed call may have left something in the variable.
    handle = 0;
  }
  object->get_Handle(&handle);
  return handle;
}

// An absent value gives no attribute, or an empty one when write_empty is set. The unit conversion
// comes before the decimals are applied; without a unit the stored number is passed on as it is.
void ExchangeXMLExporter::WriteMeasure(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id,
                                       int32_t attribute_id, bool write_empty, int decimals, IPropertyObject* unit) {
  std::optional<double> value = exchange_xml::ReadNumber(object, property_id);
  if (!value) {
    if (write_empty) element->SetText(attribute_id, "");
    return;
  }
  if (unit != nullptr) {
    TComMeasureUnit measure;
    unit->QueryInterface(IID_OF(IMeasureUnit), reinterpret_cast<void**>(&measure));
    *value = measure.from_unit(*value);
  }
  element->SetDouble(attribute_id, *value, decimals);
}

void ExchangeXMLExporter::WriteFloat(TExchangeXMLElement* element, IPropertyObject* object, int32_t property_id,
                                     int32_t attribute_id, bool write_empty, int decimals) {
  WriteMeasure(element, object, property_id, attribute_id, write_empty, decimals, nullptr);
}

// Builds the element of an object at most once and returns it. The related object's element
// becomes the parent, or the root if there is none. Null means that no element is at hand: the
// object was filtered out, has no row, lacks a needed parent, has a deleted one, has no event in a
// change file, or was already written. The tree owns the element, so a root child's pointer is
// good only until WriteFinished writes it.
TExchangeXMLElement* ExchangeXMLExporter::ExportObject(IPropertyObject* object, IPropertyObject* related) {
  if (object == nullptr || !AcceptObject(object)) return nullptr;
  // The entry may hold null: WriteFinished leaves that for a root object already written, so a
  // second request doesn't write it again.
  if (TExchangeXMLElement* const* found = exported_.Find(object)) return *found;

  bool change = change_file_;
  TExchangeXMLElement* parent = root_.get();
  const int row = FindRow(object);
  if (row == kNoRow) return nullptr;
  // A code of a point, an attribute value and a picture stand only inside
  // their parent's element: under the root a reader would take them for
  // something else.
  const bool needs_parent = row == kRowPointCode || row == kRowImage ||
                            (row == kRowCodeAttribute && related == nullptr);
  if (related != nullptr) {
    if (TExchangeXMLElement* const* found = exported_.Find(related)) {
      parent = *found;
    } else {
      // An attribute value may arrive before its point code, and a point code can't be exported
      // without its own parent, so its point is looked up here first.
      ComPtr<IPropertyObject> grand;
      if (IsOfClass(related, CLSID_HostPointCode)) grand = PointOfPointCode(related);
      parent = ExportObject(related, grand.Get());
    }
    // Without the parent's element, for instance because the filter refused the parent, the child
    // is dropped too.
    if (parent == nullptr) return nullptr;
    // A parent without a status of its own takes the root's. Under a deleted parent nothing is
    // written. Under one that isn't marked as edited the child is written in full, without asking
    // for its events; in a change file only an edited parent leaves the children to their masks.
    const int32_t root_status = root_->GetInt(kXaStatus, 0);
    const int32_t parent_status = parent->GetInt(kXaStatus, root_status);
    if (parent_status == kXmlStatusDeleted) return nullptr;
    if (parent_status != kXmlStatusEdited) change = false;
  } else if (needs_parent) {
    return nullptr;
  }

  // Null has two meanings from here on: with change false it means write everything, with change
  // true it means that nothing happened to the object. That is why the cases test "!change ||
  // mask".
  const TEventsMask* mask = change ? MaskOf(object, *kRowClasses[row]) : nullptr;
  TExchangeXMLElement* element = nullptr;
  switch (row) {
    case kRowPoint:
      if (!change || mask) element = ExportPoint(object, parent, mask);
      break;
    case kRowGpsOccupation:
      if (!change || mask) element = ExportGPS(object, nullptr, parent, mask, nullptr);
      break;
    case kRowGpsObservation: {
      ComPtr<IPropertyObject> occupation;
      const TEventsMask* occupation_mask = nullptr;
      // One element carries the observation together with its occupation, so an event on either of
      // them is enough to write it.
      if (!SelectGPSObservation(object, mask, occupation, occupation_mask)) return nullptr;
      if (!change || mask || occupation_mask)
        element = ExportGPS(occupation.Get(), object, parent, occupation_mask, mask);
      // The occupation gets no entry in exported_ here; without this note CountLeftOut would
      // report it as missing.
      if (element != nullptr) written_with_observations_.insert(occupation.Get());
      break;
    }
    case kRowLevelObservation:
      if (!change || mask) element = ExportLevelObservation(object, parent, mask);
      break;
    case kRowTsObservation:
      if (!change || mask) element = ExportTSObservation(object, parent, mask);
      break;
    case kRowLevelRun:
      if (!change || mask) element = ExportLevelRun(object, parent, mask);
      break;
    case kRowTsOccupation:
      if (!change || mask) element = ExportTSStation(object, parent, mask);
      break;
    case kRowLayer:
      if (!change || mask) element = ExportLayer(object, parent, mask);
      break;
    case kRowCode:
      if (!change || mask) element = ExportCode(object, parent, mask);
      break;
    case kRowCodeAttribute:
      if (!change || mask) {
        // related is set here, as an attribute without one was turned away above. Its class tells
        // a code's own attribute from a value given at a point code.
        element = IsOfClass(related, CLSID_HostCode) ? ExportCodeAttribute(object, parent, mask)
                                                     : ExportPointCodeAttribute(object, parent, mask);
      }
      break;
    case kRowPointCode:
      if (!change || mask) element = ExportPointCode(object, parent, mask);
      break;
    case kRowImage:
      if (!change || mask) element = ExportImage(object, parent, mask);
      break;
    case kRowCamera:
      if (!change || mask) element = ExportCamera(object, parent);
      break;
    default: break;
  }
  // Only a built element is recorded, so an object that gave none can be tried again later with
  // another parent.
  if (element != nullptr) {
    exported_.Put(object, element);
    // WriteFinished matches this list against the root's children in order, so entries must be
    // appended in the order in which the elements join the root.
    if (parent == root_.get()) root_objects_.emplace_back(element, object);
  }
  return element;
}

// Returns false only when a stop was requested. A class without an events map or without deletions
// counts as done.
bool ExchangeXMLExporter::ExportDeletedOfClass(const CLSID& clsid) {
  ComPtr<IObjectSetEventsMap> map;
  if (FAILED(KVCoGetEventsMap(environment_, &clsid, &map)) || !map) return true;
  const int32_t destroyed = kActionDestroyed;
  if (map->HasAnyEvent(&destroyed, 1) != S_OK) return true;
  // The walk exports objects, which may ask this class's map again: keep
  // the entries first.
  std::vector<ComPtr<IPropertyObject>> deleted;
  for (map->Reset(); map->IsValid(); map->Next())
    if (IsDeleteEvent(map->CurrentMask())) deleted.emplace_back(map->CurrentObject());
  for (const auto& object : deleted) {
    if (ShouldStop()) return false;
    ExportObject(object.Get(), nullptr);
  }
  return true;
}

// Returns 0 when written, 1 when stopped, else the writer's error code. The state of an earlier
// run is cleared first, so one exporter can serve several runs.
DWORD ExchangeXMLExporter::ExportToFile(const YString& target_path, IPropertyObject* source, IUnknown* environment,
                                        TParserCallBack* stop, IObjectFilter* filter, bool change_file) {
  // Must stay equal to the value that ExportResultToSessionState turns into S_FALSE.
  constexpr DWORD kStopped = 1;
  target_path_ = target_path;
  source_ = source;
  handles_ = source_.As<IObjectHandleMap>();
  environment_ = environment;
  stop_ = stop;
  filter_ = filter;
  change_file_ = change_file;
  // These entries point into the old tree and must not outlive the root that is replaced below.
  exported_.Clear();
  root_objects_.clear();
  picture_parents_.clear();
  systems_.clear();
  waiting_.clear();
  masks_.clear();
  left_out_.clear();
  written_with_observations_.clear();
  root_ = std::make_unique<TExchangeXMLElement>(kXmlRData);
  root_->SetInt(kXaStatus, change_file ? kXmlStatusEdited : kXmlStatusUpdated);
  if (IsOfClass(source, CLSID_HostFileObject) && source->IsValidProperty(kPropSourceId) == S_OK) {
    TStoredBinValue value;
    GUID id{};
    // The id is written only if the stored value is exactly as long as a GUID, 16 bytes; otherwise
    // the root has no id attribute.
    if (source->get_Value(kPropSourceId, &value, 0) == S_OK && value.GetByteSize() == sizeof(GUID)) {
      std::memcpy(&id, value.GetData(), sizeof id);
      root_->SetText(kXaId, kv::GuidToText(id));
    }
  }
  root_->SetText(kXaName, exchange_xml::ReadText(source, kPropName).value_or(""));
  // The root's status, id and name must be set before this call, as it is given the root to start
  // the file with.
  if (const DWORD begun = writer_.Begin(target_path_, *root_); begun != 0) return begun;
  if (!ExportAll()) {
    writer_.Abandon();
    return kStopped;
  }
  // Flushes what was held back; for a change file this is the first time that any element is
  // written.
  WriteFinished(true);
  // In a change file an object without events is absent on purpose, so nothing is counted there.
  if (!change_file_) CountLeftOut();
  return writer_.Finish();
}

// Counts, per class name, the members that have a row and pass the filter but got no element.
// Three pictures without a point or observation, for example, give one entry with the count 3,
// which the session reports as "3 objects of the class ... were left out". An entry in exported_
// counts even if it holds null, since that marks an object already written.
void ExchangeXMLExporter::CountLeftOut() {
  left_out_.clear();
  ComPtr<IPropertyObjectSet> members;
  if (FAILED(source_->get_Members(kPropOwner, nullptr, &members)) || !members) return;
  const uint32_t count = members->count();
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IPropertyObject> object;
    // An occupation is carried by the element of an observation written
    // for it, a kinematic run by its auto-topo observations.
    if (FAILED(members->get_at(i, &object)) || !object || FindRow(object.Get()) == kNoRow ||
        !AcceptObject(object.Get()) || exported_.Find(object.Get()) != nullptr ||
        written_with_observations_.count(object.Get()) != 0 ||
        object->is_GUID(CLSID_HostKinematicObservation) == S_OK)
      continue;
    IPropertyObjectFactory* factory = object->GetMapFactory();
    ++left_out_[factory != nullptr ? factory->get_name() : YString("object")];
  }
}

bool ExchangeXMLExporter::ExportAll() {
  // Both steps must come before the walk. The first parent under which a child is exported keeps
  // it, so removed and moved children have to claim their old one now; and WriteFinished needs the
  // picture parents from its first call on.
  if (change_file_)
    ExportRemovedChildren();
  else
    CollectPictureParents();

  IPropertyObject* const source = source_.Get();
  // Runs one export step for each member of a class and returns false on a stop, so that the
  // chained calls after it are skipped.
  const auto each = [&](const CLSID& clsid, auto&& export_one) {
    const std::vector<ComPtr<IPropertyObject>> members = MembersOf(source, kPropOwner, clsid);
    // Room for the objects and about as many children of theirs at once: a
    // job's hundreds of thousands of entries are never moved again.
    exported_.Reserve(exported_.size() + 2 * members.size());
    // A job's objects lie all over the heap: an object some steps ahead is
    // fetched, and once it has come, its values, its links and its entry,
    // while the objects before it are written.
    constexpr size_t kObjectAhead = 8, kPartsAhead = 4;
    for (size_t i = 0; i < members.size(); ++i) {
      if (ShouldStop()) return false;
      // The bounds check ends the look-ahead near the end of the list: with 10 members, only steps
      // 0 and 1 fetch an object 8 further on.
      if (i + kObjectAhead < members.size()) {
        const auto* ahead = reinterpret_cast<const char*>(members[i + kObjectAhead].Get());
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 64);
      }
      if (i + kPartsAhead < members.size()) {
        // This reads the object itself, not just its address, so it looks less far ahead, at one
        // whose fetch was started four steps earlier.
        IPropertyObject* ahead = members[i + kPartsAhead].Get();
        if (const TMapPropertyObjectImp* parts = ahead->GetMapObject()) parts->Prefetch();
        exported_.Prefetch(ahead);
      }
      export_one(members[i].Get());
      // Writing after each object keeps a full export's tree small; for a change file the call
      // does nothing.
      WriteFinished(false);
    }
    return true;
  };
  const auto alone = [this](IPropertyObject* object) { ExportObject(object, nullptr); };
  bool going = each(CLSID_HostLayer, alone) && each(CLSID_HostCode, [this](IPropertyObject* code) {
    ExportObject(code, nullptr);
    // The attributes belong to the same step as their code: after it the code's element is written
    // and can take no more children.
    for (const auto& attribute : MembersOf(code, kPropCodeAttributes, CLSID_HostCodeAttribute))
      ExportObject(attribute.Get(), code);
  });
  going = going && each(CLSID_HostPoint, [this](IPropertyObject* point) {
    // The codes' entries and parts are fetched while the point is written.
    const std::vector<ComPtr<IPropertyObject>> codes = MembersOf(point, kPropPointCodes, CLSID_HostPointCode);
    for (const auto& code : codes) {
      exported_.Prefetch(code.Get());
      if (const TMapPropertyObjectImp* parts = code->GetMapObject()) parts->Prefetch();
    }
    ExportObject(point, nullptr);
    // If the point was refused by the filter, asking for it again as the parent fails as well, so
    // its codes and their values stay out too.
    for (const auto& code : codes) {
      ExportObject(code.Get(), point);
      for (const auto& attribute : MembersOf(code.Get(), kPropCodeAttributes, CLSID_HostCodeAttribute))
        ExportObject(attribute.Get(), code.Get());
    }
  });
  for (const CLSID* clsid : {&CLSID_HostLevelRun, &CLSID_HostLevelObservation, &CLSID_HostTsOccupation,
                             &CLSID_HostTsObservation, &CLSID_HostGpsOccupation, &CLSID_HostGpsObservation})
    going = going && each(*clsid, alone);
  going = going && each(CLSID_HostImage, [this](IPropertyObject* image) {
    const bool of_point = exchange_xml::ReadUnsigned(image, kPropImageKind).value_or(0) == kImageOfPoint;
    const ComPtr<IPropertyObject> related = ReadObject(image, of_point ? kPropImagePoint : kPropImageObservation);
    // A picture without its point or observation is not exported, and CountLeftOut finds it later
    // in a full export.
    if (!related) return;
    // Pictures come after all points and observations. The parent's element can still take them
    // because WriteFinished held it back.
    ExportObject(image, related.Get());
    // Several pictures may share a camera; exported_ keeps it from being written twice.
    if (const ComPtr<IPropertyObject> camera = ReadObject(image, kPropImageCamera)) ExportObject(camera.Get(), nullptr);
  });
  if (!going) return false;

  if (change_file_) {
    // Point codes and attribute values are not in this list, because they need a parent;
    // ExportRemovedChildren has handled them.
    for (const CLSID* clsid : {&CLSID_HostLayer, &CLSID_HostCode, &CLSID_HostPoint, &CLSID_HostTsOccupation,
                               &CLSID_HostTsObservation, &CLSID_HostLevelRun, &CLSID_HostLevelObservation,
                               &CLSID_HostGpsOccupation, &CLSID_HostGpsObservation})
      if (!ExportDeletedOfClass(*clsid)) return false;
  }
  return !ShouldStop();
}

// Must choose between point and observation just as the picture step of ExportAll does, or a
// parent would be written before its picture is added.
void ExchangeXMLExporter::CollectPictureParents() {
  for (const auto& image : MembersOf(source_.Get(), kPropOwner, CLSID_HostImage)) {
    const bool of_point = exchange_xml::ReadUnsigned(image.Get(), kPropImageKind).value_or(0) == kImageOfPoint;
    if (const ComPtr<IPropertyObject> related =
            ReadObject(image.Get(), of_point ? kPropImagePoint : kPropImageObservation))
      picture_parents_.insert(related.Get());
  }
}

// Takes the root's children and writes them, keeping their order. Say A, B and C arrive and B
// awaits a picture: A is written at once, B moves to waiting_, and C is turned into text kept
// behind B. The last call writes B, by then with its picture, and then C's text.
void ExchangeXMLExporter::WriteFinished(bool all) {
  // A change file has no picture parents collected, so early writing could close an element before
  // its picture comes.
  if (change_file_ && !all) return;
  size_t known = 0;
  for (auto& child : root_->TakeChildren()) {
    IPropertyObject* object = nullptr;
    // A root child without an entry in the list is written all the same; the index then stays
    // where it is.
    if (known < root_objects_.size() && root_objects_[known].first == child.get()) object = root_objects_[known++].second;
    if (!all && object != nullptr && picture_parents_.contains(object)) {
      // Only the ownership moves, not the element, so the pointer in exported_ stays valid and
      // pictures can still be added.
      waiting_.push_back({std::move(child), {}});
      continue;
    }
    // The element is freed at the end of this pass. The null entry drops the pointer but still
    // marks the object as exported.
    if (object != nullptr) exported_.Put(object, nullptr);
    if (waiting_.empty())
      writer_.WriteChild(*child);
    else
      child->AppendXml(waiting_.back().after);
  }
  root_objects_.clear();
  if (!all) return;
  for (Waiting& waiting : waiting_) {
    writer_.WriteChild(*waiting.element);
    writer_.WriteChildText(waiting.after);
  }
  waiting_.clear();
}

bool ExchangeXMLExporter::ShouldStop() { return stop_ != nullptr && stop_->ShouldTerminated(); }

// Loads the events of a class on the first request and answers later ones from by_object. A class
// without a map keeps an empty entry, so it isn't asked for again. Null means that nothing is
// recorded for the object.
const TEventsMask* ExchangeXMLExporter::MaskOf(IPropertyObject* object, const CLSID& clsid) {
  auto [entry, made] = masks_.try_emplace(clsid);
  ClassMasks& masks = entry->second;
  if (made) {
    if (SUCCEEDED(KVCoGetEventsMap(environment_, &clsid, &masks.map)) && masks.map) {
      for (masks.map->Reset(); masks.map->IsValid(); masks.map->Next())
        masks.by_object.try_emplace(masks.map->CurrentObject(), masks.map->CurrentMask());
    }
  }
  const auto found = masks.by_object.find(object);
  return found == masks.by_object.end() ? nullptr : found->second;
}

ComPtr<IPropertyObject> ExchangeXMLExporter::PointOfPointCode(IPropertyObject* point_code) {
  if (ComPtr<IPropertyObject> point = ReadObject(point_code, kPropPointCodePoint)) return point;
  // A code taken off its point (or deleted) no longer names it; the
  // context remembers the point it named before.
  return ComPtr<IPropertyObject>(OldObjectOf(point_code, CLSID_HostPointCode, kPropPointCodePoint));
}

// Walks the class's shared map and moves its position, so a caller must not be in the middle of a
// walk over the same map. In a full export the answer is null.
IPropertyObject* ExchangeXMLExporter::OldObjectOf(IPropertyObject* object, const CLSID& clsid, int32_t code) {
  if (!change_file_) return nullptr;
  MaskOf(object, clsid);  // makes sure the class's map is held
  const auto& map = masks_[clsid].map;
  if (!map) return nullptr;
  for (map->Reset(); map->IsValid(); map->Next())
    if (map->CurrentObject() == object) return map->CurrentOldObject(code);
  return nullptr;
}

void ExchangeXMLExporter::ExportRemovedChildren() {
  // Codes taken off their point and attribute values taken off their code:
  // written as deletions under the parent they had.
  const auto removed = [this](const CLSID& clsid, int32_t parent_code) {
    // Called only to load the class's map; the answer for a null object is not needed.
    MaskOf(nullptr, clsid);
    const ComPtr<IObjectSetEventsMap> map = masks_[clsid].map;
    const int32_t destroyed = kActionDestroyed;
    if (!map || map->HasAnyEvent(&destroyed, 1) != S_OK) return;
    // The pairs are collected first, since exporting a child may walk the same map again through
    // OldObjectOf.
    std::vector<std::pair<ComPtr<IPropertyObject>, ComPtr<IPropertyObject>>> found;
    for (map->Reset(); map->IsValid(); map->Next()) {
      if (!IsDeleteEvent(map->CurrentMask())) continue;
      // The parent recorded with the deletion is preferred, then the one recorded for the parent
      // property. A child with neither is skipped.
      IPropertyObject* parent = map->CurrentOldObject(kActionDestroyed);
      if (parent == nullptr) parent = map->CurrentOldObject(parent_code);
      if (parent != nullptr) found.emplace_back(map->CurrentObject(), parent);
    }
    for (const auto& [child, parent] : found) ExportObject(child.Get(), parent.Get());
  };
  removed(CLSID_HostPointCode, kPropPointCodePoint);
  removed(CLSID_HostCodeAttribute, kPropCodeAttributeParent);

  // Pictures moved to another point or observation: written under the one
  // the context recorded.
  MaskOf(nullptr, CLSID_HostImage);
  const ComPtr<IObjectSetEventsMap> images = masks_[CLSID_HostImage].map;
  const int32_t moved[] = {kPropImagePoint, kPropImageObservation};
  if (!images || images->HasAnyEvent(moved, 2) != S_OK) return;
  std::vector<std::pair<ComPtr<IPropertyObject>, ComPtr<IPropertyObject>>> found;
  for (images->Reset(); images->IsValid(); images->Next()) {
    const TEventsMask* mask = images->CurrentMask();
    // A newly inserted picture is left to the normal walk, which puts it under its present parent.
    if (mask == nullptr || mask->IsEvent(kActionInserted)) continue;
    if (!mask->IsEvent(kPropImagePoint) && !mask->IsEvent(kPropImageObservation)) continue;
    // If both links have events, the observation's old object is the one asked for. If none is
    // recorded, the picture is also left to the normal walk.
    IPropertyObject* recorded =
        images->CurrentOldObject(mask->IsEvent(kPropImageObservation) ? kPropImageObservation : kPropImagePoint);
    if (recorded != nullptr) found.emplace_back(images->CurrentObject(), recorded);
  }
  for (const auto& [image, recorded] : found) ExportObject(image.Get(), recorded.Get());
}
