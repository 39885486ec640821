#include "exchangexml/import/exchange_xml_import_state.h"

#include "exchangexml/exchange_xml_schema.h"
#include "framework/coords/coordinate_helpers.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/map_object.h"
#include "platform/framework/wrappers.h"

namespace {

bool IsDestroyed(IPropertyObject* object) {
  TMapPropertyObjectImp* map = object != nullptr ? object->GetMapObject() : nullptr;
  return map != nullptr && map->IsDestroyed();
}

bool HasOwner(IPropertyObject* object) { return static_cast<bool>(TComPropertyObject(object).get_object(kPropOwner)); }

}  // namespace

IPropertyObject* TExchangeXMLImportState::FindObject(uint32_t file_id, const CLSID* clsid) {
  IPropertyObject* found = nullptr;
  if (!change_file_) {
    const auto it = id_map_.find(file_id);
    if (it != id_map_.end()) found = it->second.Get();
  } else if (has_source_id_ && handle_map_) {
    ComPtr<IPropertyObject> bound;
    // The project's map holds the object; the caller takes no reference.
    if (handle_map_->GetObjectBySrcHandle(&source_id_, file_id, &bound) == S_OK) found = bound.Get();
  }
  // A destroyed object still bound to its id takes no more changes.
  if (found == nullptr || IsDestroyed(found)) return nullptr;
  if (clsid != nullptr && *clsid != GUID_NULL && found->is_GUID(*clsid) != S_OK) return nullptr;
  return found;
}

void TExchangeXMLImportState::RegisterObject(IPropertyObject* object, uint32_t file_id) {
  if (object == nullptr) return;
  NoteImported(object);
  if (file_id == 0) return;
  if (!change_file_) {
    TComPropertyObject(object).set_handle(file_id);
    id_map_.try_emplace(file_id, object);
    return;
  }
  if (!has_source_id_ || !handle_map_) return;
  ComPtr<IPropertyObject> bound;
  if (handle_map_->GetObjectBySrcHandle(&source_id_, file_id, &bound) == S_OK && bound && IsDestroyed(bound.Get()) &&
      bound.Get() != object) {
    // The id's object is gone (deleted by an earlier element): the id may
    // name a new object, as a picture moved to another point does.
    handle_map_->SetObjectSrcHandle(&source_id_, file_id, nullptr);
  }
  // A bound id keeps its first object: the project refuses a second one.
  handle_map_->SetObjectSrcHandle(&source_id_, file_id, object);
}

int32_t TExchangeXMLImportState::ElementStatus(const TExchangeXMLElement& element) const {
  return element.GetInt(kXaStatus, file_status_);
}

void TExchangeXMLImportState::DiscardIfMadeHere(IPropertyObject* object) {
  if (object == nullptr || !made_here_.contains(object) || HasOwner(object) || IsDestroyed(object)) return;
  const auto id = made_here_ids_.find(object);
  if (id != made_here_ids_.end() && id->second != 0) {
    if (!change_file_) {
      const auto bound = id_map_.find(id->second);
      if (bound != id_map_.end() && bound->second.Get() == object) id_map_.erase(bound);
    } else if (has_source_id_ && handle_map_) {
      ComPtr<IPropertyObject> bound;
      if (handle_map_->GetObjectBySrcHandle(&source_id_, id->second, &bound) == S_OK && bound.Get() == object)
        handle_map_->SetObjectSrcHandle(&source_id_, id->second, nullptr);
    }
  }
  DestroyImported(object);
}

void TExchangeXMLImportState::DestroyImported(IPropertyObject* object) {
  if (object == nullptr || IsDestroyed(object)) return;
  ComPtr<IPropertyObject> keep(object);
  TComPropertyObject(object).destroy(CurrentNotify(), CurrentContext());
  destroyed_.insert(object);
  imported_.emplace_back(object);  // keeps the address from being reused while it is listed
}

ComPtr<IPropertyObject> TExchangeXMLImportState::NewObject(REFCLSID clsid) {
  TComPropertyObject made = TComPropertyObjectFactory(clsid).NewObj();
  return ComPtr<IPropertyObject>(made.get());
}

namespace {

IPropertyObject* Remembered(std::map<YString, TComPropertyObject>& found, const YString& name,
                            TComPropertyObject (*find)(const YString&)) {
  auto it = found.find(name);
  if (it == found.end()) it = found.emplace(name, find(name)).first;
  return it->second.get();
}

}  // namespace

IPropertyObject* TExchangeXMLImportState::DatumSystemNamed(const YString& name) {
  return Remembered(datums_, name, &FindDatumSystemByName);
}

IPropertyObject* TExchangeXMLImportState::GridSystemNamed(const YString& name) {
  return Remembered(grids_, name, &FindGridSystemByName);
}

IPropertyObject* TExchangeXMLImportState::Metres() { return Remembered(units_, "Meters", &FindMetricUnitByName); }

void TExchangeXMLImportState::NoteImported(IPropertyObject* object) {
  if (object != nullptr) imported_.emplace_back(object);
}

void TExchangeXMLImportState::NoteMadeHere(IPropertyObject* object, uint32_t file_id) {
  if (object == nullptr) return;
  made_here_.insert(object);
  made_here_ids_[object] = file_id;
  made_here_refs_.emplace_back(object);
}
