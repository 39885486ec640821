// The job's map from a data source's handles to its objects: for objects
// brought in from another source (an import, a field file, a remote peer),
// the handle the object had there, keyed by the source's id, so that a later
// import from the same source finds the object again. Changes made under an
// execution context with an undo manager are undoable; an object deleted
// from the job leaves the map (undoably) on its deletion post.
#pragma once

#include <cstdint>
#include <map>

#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/yqcom.h"
#include "project/handles/guid_bytes.h"

inline constexpr CLSID CLSID_SrcHandleUndoAction = MakeGuid("5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8120");

class SrcHandle2ObjectMap : public TPOPostTarget {
 public:
  using Handles = std::map<uint32_t, ComPtr<IPropertyObject>>;
  // Source ids in the byte order they are stored in, handles numerically.
  using Sources = std::map<GUID, Handles, StoredGuidLess>;

  // owner: the project; the map takes no reference on it.
  explicit SrcHandle2ObjectMap(IPropertyObject* owner);
  ~SrcHandle2ObjectMap() override;
  SrcHandle2ObjectMap(const SrcHandle2ObjectMap&) = delete;
  SrcHandle2ObjectMap& operator=(const SrcHandle2ObjectMap&) = delete;

  // Binds (object) or unbinds (null) the key. Binding a key already bound
  // answers kSrcHandleInUse and keeps the old object; unbinding under a
  // source id the map never had answers kSrcHandleNoSource. An unbound
  // handle is no failure, and an emptied source id stays.
  HRESULT Set(const GUID& source, uint32_t handle, IPropertyObject* object, POExecutionContext* ctx);
  // S_OK and the object (add-referenced); S_FALSE and null when unbound.
  HRESULT Find(const GUID& source, uint32_t handle, IPropertyObject** out) const;
  // An empty entry for the source id (kept as is when there is one).
  void AddSource(const GUID& source);

  const Sources& GetSources() const { return forward_; }
  // How many keys name the object.
  size_t KeyCount(IPropertyObject* object) const;
  IPropertyObject* GetOwner() const { return owner_; }

  // Deletion posts of the objects in the map.
  HRESULT ReceivePostF(const TModifyPost& post) override;
  IUnknown* GetPostTargetUnknown() override { return owner_; }

 private:
  struct Key {
    GUID source;
    uint32_t handle;
  };
  void RemoveDeleted(IPropertyObject* object);
  void Record(IPropertyObject* object, bool removed, const GUID& source, uint32_t handle, POExecutionContext* ctx);

  Sources forward_;
  std::multimap<IPropertyObject*, Key> reverse_;  // one entry per forward entry of the object
  TPropertyObjectEventsImpl events_{this};        // one attachment per entry
  IPropertyObject* owner_;
};

// Takes one change of the map back by making the opposite change through
// the owner's ISrcHandle2ObjectMap, under the current execution context (so
// the opposite action is recorded there).
class TSrcHandleUndoAction final : public TUndoAction {
 public:
  // Empty: what the class object makes; its inversion does nothing.
  TSrcHandleUndoAction() = default;
  // removed: the key was unbound, so the inversion binds it again.
  TSrcHandleUndoAction(IPropertyObject* owner, IPropertyObject* object, bool removed, const GUID& source,
                       uint32_t handle)
      : owner_(owner), object_(object), removed_(removed), source_(source), handle_(handle) {}
  static const CLSID& ClassId() { return CLSID_SrcHandleUndoAction; }
  HRESULT Invert() override;

 private:
  ComPtr<IPropertyObject> owner_;
  ComPtr<IPropertyObject> object_;
  bool removed_ = false;
  GUID source_{};
  uint32_t handle_ = 0;
};
