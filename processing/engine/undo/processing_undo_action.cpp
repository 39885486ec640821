#include "processing/engine/undo/processing_undo_action.h"

#include <memory>

#include "platform/framework/map_object.h"
#include "platform/framework/undo_templates.h"
#include "processing/engine/undo/block_stream.h"
#include "processing/engine/undo/istream_adapter.h"

namespace {

// The object that stands for o: the outer object of an aggregate.
IPropertyObject* IdentityOf(IPropertyObject* o) {
  TMapPropertyObjectImp* m = o != nullptr ? o->GetMapObject() : nullptr;
  return m != nullptr ? m->Identity() : o;
}

// Puts the action's unit into the manager: inside the step the manager is
// recording (undo, redo, or the run's context) it joins that step.
HRESULT AddActionUnit(IOleUndoManager* manager, TUndoAction* action) {
  action->AddRefAction();
  ComPtr<IOleUndoUnit> unit;
  HRESULT hr = KVCoCreateUndoUnit("", manager, action, &unit);
  if (SUCCEEDED(hr)) hr = manager->Add(unit.Get());
  action->ReleaseAction();
  return hr;
}

HRESULT SendRestored(IPropertyObject* object) { return object->SendEvent(-1, 1, 0, nullptr, 0); }

const TUndoActionTemplateImpl<TProcessingUndoAction> kProcessingTemplate;
const TUndoActionTemplateImpl<TKinematicProcessingUndoAction> kKinematicTemplate;

}  // namespace

TProcessingUndoAction::TProcessingUndoAction(bool send_events)
    : TUndoAction(CLSID_ProcessingUndoAction), send_events_(send_events) {}

HRESULT TProcessingUndoAction::Note(IPropertyObject* object, ComPtr<IStream> snapshot) {
  IPropertyObject* key = IdentityOf(object);
  if (!index_.emplace(key, entries_.size()).second) return S_FALSE;
  entries_.push_back({ComPtr<IPropertyObject>(key), std::move(snapshot)});
  return S_OK;
}

HRESULT TProcessingUndoAction::SaveObject(IPropertyObject* object) {
  if (object == nullptr) return E_POINTER;
  if (index_.count(IdentityOf(object))) return S_FALSE;
  ComPtr<IStream> stream(new TIStreamAdapter(std::make_unique<TMemBlockStream>(kSnapshotBlockSize)));
  HRESULT hr = save_to_stream(object, nullptr, false, stream.Get(), 0);
  if (FAILED(hr)) return hr;
  return Note(object, std::move(stream));
}

HRESULT TProcessingUndoAction::RecordObject(IPropertyObject* object) {
  if (object == nullptr) return E_POINTER;
  return Note(object, nullptr);
}

IStream* TProcessingUndoAction::SnapshotOf(IPropertyObject* object) const {
  auto it = index_.find(IdentityOf(object));
  return it == index_.end() ? nullptr : entries_[it->second].snapshot.Get();
}

HRESULT TProcessingUndoAction::operator()(IOleUndoManager* manager) {
  TProcessingUndoAction* inverse = nullptr;
  if (manager != nullptr) {
    inverse = new TProcessingUndoAction(send_events_);
    inverse->AddRefAction();
    HRESULT hr = AddActionUnit(manager, inverse);
    if (FAILED(hr)) {
      inverse->ReleaseAction();
      return hr;
    }
  }
  HRESULT result = S_OK;
  for (const Entry& e : entries_) {
    IPropertyObject* o = e.object.Get();
    if (o == nullptr) continue;
    bool saved = false;
    ComPtr<IAuxiliaryState> aux;
    uint32_t count = 0;
    if (SUCCEEDED(o->QueryInterface(IID_OF(IAuxiliaryState), aux.AsVoidOut())) && aux &&
        SUCCEEDED(aux->GetItemCount(&count)) && count > 0) {
      // State that no snapshot holds would be lost for the redo: a
      // failing snapshot ends the step before anything is removed.
      if (inverse != nullptr && FAILED(result = inverse->SaveObject(o))) break;
      aux->RemoveAllItems();
      saved = true;
    }
    if (!e.snapshot) continue;
    // The snapshot is read from its start, however often it is put back.
    e.snapshot->Seek(0, STREAM_SEEK_SET, nullptr);
    if (FAILED(result = load_from_stream(o, nullptr, e.snapshot.Get(), false))) break;
    if (send_events_) SendRestored(o);
    if (!saved && inverse != nullptr) inverse->RecordObject(o);
  }
  if (inverse != nullptr) inverse->ReleaseAction();
  return FAILED(result) ? result : S_OK;
}

HRESULT TKinematicProcessingUndoAction::operator()(IOleUndoManager* manager) {
  if (manager != nullptr) {
    HRESULT hr = AddActionUnit(manager, new TKinematicProcessingUndoAction(object_.Get()));
    if (FAILED(hr)) return hr;
  }
  if (object_) SendRestored(object_.Get());
  return S_OK;
}

HRESULT RegisterProcessingUndoActionTemplates() {
  HRESULT hr = KVCoRegisterUndoActionTemplate(&kProcessingTemplate);
  if (FAILED(hr)) return hr;
  hr = KVCoRegisterUndoActionTemplate(&kKinematicTemplate);
  if (FAILED(hr)) KVCoUnregisterUndoActionTemplate(&kProcessingTemplate);
  return hr;
}

void UnregisterProcessingUndoActionTemplates() {
  KVCoUnregisterUndoActionTemplate(&kKinematicTemplate);
  KVCoUnregisterUndoActionTemplate(&kProcessingTemplate);
}
