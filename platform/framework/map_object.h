// The base of every property-object class. Property reads and writes are
// looked up by id in the class's factory and run through the property's
// proxy; ids the class does not register go to its aggregate. Every change
// ends in the single change path: OnSetValue for values, OnSetObject for
// references, the sets for membership. That path records undo in the
// current context, enters the event in the context's events map and posts
// it to the listeners when notices are on.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/framework/map_factory.h"
#include "platform/framework/object_links.h"
#include "platform/framework/posts.h"
#include "platform/framework/stored_state.h"
#include "platform/framework/stored_value.h"

class TObjectSetImpl;

class TMapPropertyObjectImp : public IPropertyObject {
 public:
  TMapPropertyObjectImp();
  virtual ~TMapPropertyObjectImp();
  TMapPropertyObjectImp(const TMapPropertyObjectImp&) = delete;
  TMapPropertyObjectImp& operator=(const TMapPropertyObjectImp&) = delete;

  // Declares the aggregate: an object of class clsid made at
  // FinalConstruct (count 1 is the only count used).
  void Init(REFCLSID aggregate_clsid, uint32_t count);
  IPropertyObject* GetAggregate(uint32_t index) const;
  HRESULT FinalConstruct();
  // Lets go of the object's links while it is still whole: members lose
  // their owner, cross-references their other end. The final wrapper calls
  // it before the destructors run (the destructor only drops bookkeeping).
  void FinalRelease();
  // Sets the owner (property 50) without notice or context.
  HRESULT SetOwner(IPropertyObject* owner);

  // The single change path.
  HRESULT OnSetValue(int32_t id, const yq_com::bin_value& old_value, const yq_com::bin_value& new_value,
                     int32_t index);
  HRESULT OnSetObject(int32_t id, IPropertyObject* old_object, IPropertyObject* new_object);
  // Told after a membership change of its cross-reference set `id` made
  // with a context or notice (both ends of the change are told), so a class
  // can keep a value that follows the set in step, in the same context.
  virtual void OnHeldSetChanged(int32_t id, BOOL notify, POExecutionContext* ctx) {
    (void)id;
    (void)notify;
    (void)ctx;
  }
  // Brings what a read of the object's values and links touches first
  // towards the cache: a walk over a job's objects asks it of an object a
  // few steps ahead, so that the object's scattered blocks arrive while the
  // ones before it are read.
  virtual void Prefetch() const { links_.Prefetch(); }
  // Moves this object from old's members of id to new's members.
  HRESULT HelperChangeOwner(int32_t id, IPropertyObject* old_owner, IPropertyObject* new_owner);
  // Room for `more` links made to or by this object (a load that knows
  // how many will come), so that they are not added one allocation each.
  void ReserveLinks(uint32_t more) { links_.ReserveMore(more); }
  // The link bookkeeping of a plain reference changed by a class's own
  // write, without a change path (a load): what OnSetObject does first.
  void LinkQuietly(int32_t id, IPropertyObject* old_target, IPropertyObject* new_target) {
    Relink(id, old_target, new_target, false);
  }

  // Reading a stored object (the object storage): the read hands a new
  // object what was stored in a few calls rather than as one change per
  // value. Nobody knows the object yet and the read keeps no context in
  // force, so nothing is recorded, posted or undone: the state is what the
  // same writes without context or notice would leave. Values come while
  // the object is made; links and set members once every object of the
  // file is. The defaults write through the properties' proxies; a class
  // that keeps its values in one block of its own takes them at once.
  virtual void LoadValues(TLoadedValues& values);
  // Property id refers to target (its owner, for an owner property).
  virtual HRESULT LoadLink(int32_t id, IPropertyObject* target);
  // The members enter the set of property id, in their order (members that
  // the set does not take are left out, as an insert would leave them).
  virtual HRESULT LoadMembers(int32_t id, IPropertyObject* const* members, size_t count);

  // Writing a stored object: S_OK and the elements of value property id
  // that the storage keeps; S_FALSE when there is nothing to keep (a
  // computed or read-only property, or one that answers no value). The
  // elements may still hold a shape the storage cannot keep.
  virtual HRESULT StoredValue(int32_t id, std::vector<TStoredBinValue>* elements);
  // The objects property id gathers: the members of a set it holds, or the
  // objects whose property id refers to this one (for 50, those it owns),
  // in their order. The caller holds the object graph unchanged meanwhile.
  virtual void StoredMembers(int32_t id, std::vector<IPropertyObject*>* members);

  // Class-wide handlers the factory's agent face reaches.
  static HRESULT HandleEnvironOpen(POExecutionContext*) { return S_OK; }
  static HRESULT HandleContextClose(POExecutionContext*) { return S_OK; }
  static HRESULT HandleAnyContextClose(POExecutionContext*) { return S_OK; }
  static int32_t CurrentContextMode();

  // IPropertyObject
  HRESULT get_Value(int32_t id, yq_com::bin_value* value, int32_t index) override;
  HRESULT set_Value(int32_t id, const yq_com::bin_value& value, int32_t index, BOOL notify,
                    POExecutionContext* ctx) override;
  HRESULT IsValidValue(int32_t id, const yq_com::bin_value& value, int32_t index) override;
  HRESULT get_Object(int32_t id, IPropertyObject** out, int32_t index) override;
  HRESULT set_Object(int32_t id, IPropertyObject* object, BOOL notify, POExecutionContext* ctx,
                     int32_t index) override;
  HRESULT get_Members(int32_t id, const GUID* clsid, IPropertyObjectSet** out) override;
  HRESULT get_ValueDims(int32_t id, uint32_t* count) override;
  uint32_t get_value_flags(int32_t id) override;
  HRESULT IsValidProperty(int32_t id) override;
  HRESULT SetEmpty(int32_t id, int32_t index, BOOL notify, POExecutionContext* ctx) override;
  HRESULT DestroyObject(BOOL notify, POExecutionContext* ctx) override;
  HRESULT CopyObject(IPropertyObject* target, uint32_t flags, POExecutionContext* ctx) override;
  HRESULT get_Handle(uint32_t* handle) override;
  HRESULT set_Handle(uint32_t handle) override;
  HRESULT get_CLSID(GUID* clsid) override;
  HRESULT is_CLSID(REFCLSID clsid) override;
  HRESULT is_GUID(REFGUID id) override;
  HRESULT SendEvent(int32_t code, int32_t arg, uint32_t arg2, IPropertyObject* object, uint32_t arg3) override;
  HRESULT SendPost(int32_t code, int32_t arg, uint32_t arg2, IUnknown* object, uint32_t arg3) override;
  HRESULT PostInit() override;
  HRESULT get_Value_raw(int32_t id, void* data, int32_t index) override;
  HRESULT set_Value_raw(int32_t id, const void* data, uint32_t n, BOOL notify, POExecutionContext* ctx) override;
  TMapPropertyObjectImp* GetMapObject() override { return this; }

  // Framework side.
  IPropertyObject* Identity();  // the outer object of an aggregate, else this
  TPostHub& Posts();
  bool IsDestroyed() const { return destroyed_; }
  void SetDestroyed(bool destroyed) { destroyed_ = destroyed; }
  // Whether a snapshot kept in memory names this object (object_tokens.h).
  bool HasToken() const { return has_token_; }
  void SetHasToken() { has_token_ = true; }
  // The objects whose property id refers to this one, in link order, of
  // class clsid (or derived from it; any class for GUID_NULL). Kept between
  // calls, so that finding a layer by name among a job's many members, or
  // walking them by index, does not ask every member again each time.
  std::vector<IPropertyObject*> ReferrersOfClass(int32_t id, const GUID& clsid);
  size_t ReferrerCount(int32_t id, const GUID& clsid);
  IPropertyObject* ReferrerAt(int32_t id, const GUID& clsid, size_t index);  // null past the end
  // The objects this one holds as an owner does (through 50 or any other
  // holding link), each with the id of its link, in link order.
  std::vector<std::pair<int32_t, IPropertyObject*>> Held() const;
  // The sets holding this object, in the order they took it.
  void AddContainer(TObjectSetImpl* set);
  void RemoveContainer(TObjectSetImpl* set);
  std::vector<TObjectSetImpl*> Containers() const;
  // Whether `set` holds this object: asked here, where the object already
  // is in the cache, rather than in a table of the set's.
  bool IsContainedIn(const TObjectSetImpl* set) const;
  // Parts a deriving class keeps for only a few of its objects (the faces a
  // datum answers, say), held with the framework's own rare members so that
  // the many objects without them pay nothing. Null until set.
  void* ClassParts() const { return extras_ ? extras_->class_parts.get() : nullptr; }
  void SetClassParts(std::shared_ptr<void> parts) { MoreParts().class_parts = std::move(parts); }
  // Sends a post to this object's listeners and to those of its sets.
  void Post(int32_t action, IUnknown* second);
  // A change's post: goes through the outer object's SendPost, which ends
  // in Post.
  void PostChange(int32_t action, IUnknown* second);

 private:
  using Link = TObjectLinks::Link;
  // The referrers of one id and class found so far: links only ever join
  // at the end of the incoming links, so the first `seen` of them have been
  // looked at; a link that leaves drops the lists of its own id.
  struct ClassReferrers {
    int32_t id;
    GUID clsid;
    size_t seen;
    std::vector<TMapPropertyObjectImp*> from;
  };
  // What few objects need, made on first use: the aggregate and its outer
  // object, listeners, the stored sets holding the object, and the kept
  // referrer lists of an object with many referrers (a job, a layer).
  struct Extras {
    explicit Extras(IUnknown* self) : posts(self) {}
    CLSID aggregate_clsid{};
    ComPtr<IPropertyObject> aggregate;
    TMapPropertyObjectImp* outer = nullptr;
    std::vector<ClassReferrers> class_referrers;
    std::vector<TObjectSetImpl*> containers;  // after first_container_
    TPostHub posts;
    std::shared_ptr<void> class_parts;
  };
  static constexpr size_t kFewLinks = 32;
  static bool IsReferrer(const Link& l, int32_t id, const GUID& clsid);
  Extras& MoreParts();
  IPropertyObject* Aggregate() const { return extras_ ? extras_->aggregate.Get() : nullptr; }
  // Held while the kept lists are read or changed.
  static std::mutex& KeptReferrersMutex();
  // The kept list of id's referrers of class clsid; null while this object
  // has few links.
  const std::vector<TMapPropertyObjectImp*>* KeptReferrers(int32_t id, const GUID& clsid);
  TPropertyProxy* Proxy(int32_t id);
  void EraseIncoming(size_t index);
  void Relink(int32_t id, IPropertyObject* old_target, IPropertyObject* new_target, bool counted);
  void DropLinks(bool tell_members);
  // Held by an owner through any of its owner properties.
  bool HasOwner() const;
  // Forgets this object's link id to target (its incoming side is the
  // caller's).
  void DropOutgoing(int32_t id, TMapPropertyObjectImp* target);
  // Numbers the incoming links from 0 again, on both sides of each link.
  void RenumberIncoming();

  TObjectLinks links_;
  std::unique_ptr<Extras> extras_;
  // Nearly every object sits in one set or none (the selection, say): the
  // first is kept here, so that filling a large set allocates nothing per
  // object; further ones go into the extras.
  TObjectSetImpl* first_container_ = nullptr;
  uint32_t handle_ = 0;
  bool destroyed_ = false;
  bool has_token_ = false;
};

// The same base for classes that take no extra interfaces of their own.
class TMapPropertyObject : public TMapPropertyObjectImp {};
