// The undo actions of a processing run. A run writes its results into many
// objects of the job; so that the user takes the whole run back in one
// step, the run's action keeps a snapshot of each object before the run
// first changes it (SaveObject) and notes each object the run creates or
// first gives residuals (RecordObject). Values the run writes through its
// execution context come back by the framework's own undo; what the
// framework does not record (an observation's residual store, the
// objects' auxiliary state) comes back from the snapshots.
//
// How a run uses it, in its execution context (whose undo manager is the
// project's):
//   auto* action = new TProcessingUndoAction(true);
//   action->AddRefAction();                       // the run's reference
//   ComPtr<IOleUndoUnit> unit;
//   KVCoCreateUndoUnit("", manager, action, &unit);
//   manager->Add(unit.Get());                     // joins the run's step
//   ... action->SaveObject(o) before changing o; action->RecordObject(n)
//   after making n ...
//   action->ReleaseAction();
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/framework/object_stream.h"
#include "platform/framework/undo.h"

inline constexpr CLSID CLSID_ProcessingUndoAction = MakeGuid("5d1e0c30-7b42-4e6a-9c53-2f8a01b4c001");
inline constexpr CLSID CLSID_KinematicProcessingUndoAction = MakeGuid("5d1e0c30-7b42-4e6a-9c53-2f8a01b4c002");

// Snapshots are kept in streams of blocks of this size.
inline constexpr uint32_t kSnapshotBlockSize = 512;

class TProcessingUndoAction final : public TUndoAction {
 public:
  // The template's empty action sends events.
  TProcessingUndoAction() : TProcessingUndoAction(true) {}
  // send_events: each object put back from its snapshot hears event -1.
  explicit TProcessingUndoAction(bool send_events);
  static const CLSID& ClassId() { return CLSID_ProcessingUndoAction; }

  // Snapshot of the object as it is now; an object already noted keeps
  // what was noted first (S_FALSE). A failing snapshot notes nothing.
  HRESULT SaveObject(IPropertyObject* object);
  // Notes the object without a snapshot, unless it is noted already
  // (S_FALSE).
  HRESULT RecordObject(IPropertyObject* object);

  // The undo step: with a manager, the inverse action's unit goes into it
  // first (so the step can be redone); then, object by object in the order
  // they were noted, auxiliary state held now is saved into the inverse
  // and removed, and a snapshot is put back. A failing snapshot or restore
  // ends the step with its code; the objects before stay put back.
  HRESULT operator()(IOleUndoManager* manager) override;

  bool SendsEvents() const { return send_events_; }
  size_t EntryCount() const { return entries_.size(); }
  // The snapshot of a noted object (null when noted without one, or not
  // noted).
  IStream* SnapshotOf(IPropertyObject* object) const;

 private:
  ~TProcessingUndoAction() override = default;
  struct Entry {
    ComPtr<IPropertyObject> object;
    ComPtr<IStream> snapshot;
  };
  // Noted objects in the order they were noted, found by their identity.
  HRESULT Note(IPropertyObject* object, ComPtr<IStream> snapshot);
  std::vector<Entry> entries_;
  std::unordered_map<IPropertyObject*, size_t> index_;
  bool send_events_;
};

// One per object whose kinematic results an RTK session replaced: the
// values came in through the run's context, so undo and redo restore them
// by themselves; the action only lets the object's listeners hear it
// (event -1), on undo and on redo alike.
class TKinematicProcessingUndoAction final : public TUndoAction {
 public:
  // The template's empty action, of no object.
  TKinematicProcessingUndoAction() : TUndoAction(CLSID_KinematicProcessingUndoAction) {}
  explicit TKinematicProcessingUndoAction(IPropertyObject* object)
      : TUndoAction(CLSID_KinematicProcessingUndoAction), object_(object) {}
  static const CLSID& ClassId() { return CLSID_KinematicProcessingUndoAction; }

  HRESULT operator()(IOleUndoManager* manager) override;
  IPropertyObject* Object() const { return object_.Get(); }

 private:
  ~TKinematicProcessingUndoAction() override = default;
  ComPtr<IPropertyObject> object_;
};

// The templates of both actions, registered with the framework when the
// processing module starts and unregistered when it goes. Registering
// twice changes nothing.
HRESULT RegisterProcessingUndoActionTemplates();
void UnregisterProcessingUndoActionTemplates();
