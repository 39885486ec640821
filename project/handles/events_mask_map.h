// The masks of the events that changed the job's objects: one TEventsMask
// per changed object. Every change of a stored mask sends event -7 on the
// object; changes made under an execution context with an undo manager are
// undoable. The map holds no reference on its objects: an object that goes
// away leaves the map with it.
#pragma once

#include <map>
#include <memory>
#include <unordered_map>

#include "platform/framework/yqcom.h"

inline constexpr CLSID CLSID_ObjWithEventsMaskUndoAction = MakeGuid("5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8121");

// Sent on an object whose events mask changed.
inline constexpr int32_t kEventMaskChanged = -7;

class ObjWithEventsMaskMap : private TPOPostTarget {
 public:
  using Masks = std::map<IPropertyObject*, TEventsMask>;

  ObjWithEventsMaskMap();
  ~ObjWithEventsMaskMap() override;
  ObjWithEventsMaskMap(const ObjWithEventsMaskMap&) = delete;
  ObjWithEventsMaskMap& operator=(const ObjWithEventsMaskMap&) = delete;

  // Stores mask for the object (replace), or ORs it into the mask there.
  // Only a change of the stored mask is recorded and sends event -7.
  void Set(IPropertyObject* object, const TEventsMask& mask, POExecutionContext* ctx, bool replace);
  // S_FALSE when the object has no mask.
  HRESULT Remove(IPropertyObject* object, POExecutionContext* ctx);
  // The stored mask, changeable in place; null when the object has none.
  TEventsMask* Get(IPropertyObject* object);

  // The entries, ordered by object identity.
  const Masks& GetMasks() const { return masks_; }
  Masks::const_iterator begin() const { return masks_.begin(); }
  Masks::const_iterator end() const { return masks_.end(); }
  size_t size() const { return masks_.size(); }

 private:
  friend class TObjWithEventsMaskUndoAction;
  void Record(IPropertyObject* object, const TEventsMask& previous, POExecutionContext* ctx);
  void Erase(Masks::iterator entry);
  // An object's post list goes away with the object.
  void Detach(IUnknown* source) override;

  Masks masks_;
  std::unordered_map<IUnknown*, IPropertyObject*> by_post_source_;
  TPropertyObjectEventsImpl events_{this};
  // What undo actions reach the map through; cleared when the map goes, so
  // an action outliving it does nothing.
  std::shared_ptr<ObjWithEventsMaskMap*> self_;
};

// Puts an object's previous mask back (or removes the entry when the
// previous mask was empty), under the current execution context.
class TObjWithEventsMaskUndoAction final : public TUndoAction {
 public:
  // Empty: what the class object makes; its inversion answers S_FALSE.
  TObjWithEventsMaskUndoAction() = default;
  TObjWithEventsMaskUndoAction(std::shared_ptr<ObjWithEventsMaskMap*> map, IPropertyObject* object,
                               const TEventsMask& previous)
      : map_(std::move(map)), object_(object), previous_(previous) {}
  static const CLSID& ClassId() { return CLSID_ObjWithEventsMaskUndoAction; }
  HRESULT Invert() override;

 private:
  std::shared_ptr<ObjWithEventsMaskMap*> map_;
  ComPtr<IPropertyObject> object_;
  TEventsMask previous_;
};
