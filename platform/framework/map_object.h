// The base of every property-object class. Property reads and writes are
// looked up by id in the class's factory and run through the property's
// proxy; ids the class does not register go to its aggregate. Every change
// ends in the single change path: OnSetValue for values, OnSetObject for
// references, the sets for membership. That path records undo in the
// current context, enters the event in the context's events map and posts
// it to the listeners when notices are on.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/framework/map_factory.h"
#include "platform/framework/posts.h"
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
  // Moves this object from old's members of id to new's members.
  HRESULT HelperChangeOwner(int32_t id, IPropertyObject* old_owner, IPropertyObject* new_owner);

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
  TPostHub& Posts() { return posts_; }
  bool IsDestroyed() const { return destroyed_; }
  void SetDestroyed(bool destroyed) { destroyed_ = destroyed; }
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
  void AddContainer(TObjectSetImpl* set) { containers_.push_back(set); }
  void RemoveContainer(TObjectSetImpl* set);
  // Sends a post to this object's listeners and to those of its sets.
  void Post(int32_t action, IUnknown* second);
  // A change's post: goes through the outer object's SendPost, which ends
  // in Post.
  void PostChange(int32_t action, IUnknown* second);

 private:
  struct Link {
    int32_t id;
    TMapPropertyObjectImp* from;
    bool counted;  // an owner holds its members
  };
  // The links to an object, in link order. On a job's long list they mostly
  // leave from either end: one leaving the front only moves the start, and
  // the room is given back once it is half the list.
  class Links {
   public:
    using iterator = std::vector<Link>::iterator;
    using const_iterator = std::vector<Link>::const_iterator;
    iterator begin() { return links_.begin() + static_cast<std::ptrdiff_t>(head_); }
    iterator end() { return links_.end(); }
    const_iterator begin() const { return links_.begin() + static_cast<std::ptrdiff_t>(head_); }
    const_iterator end() const { return links_.end(); }
    size_t size() const { return links_.size() - head_; }
    const Link& operator[](size_t i) const { return links_[head_ + i]; }
    void push_back(const Link& link) { links_.push_back(link); }
    void clear() {
      links_.clear();
      head_ = 0;
    }
    void erase(iterator link) {
      if (link != begin()) {
        links_.erase(link);
        return;
      }
      if (++head_ * 2 < links_.size()) return;
      links_.erase(links_.begin(), links_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }

   private:
    std::vector<Link> links_;
    size_t head_ = 0;  // links before it have left
  };
  // The referrers of one id and class found so far: links only ever join
  // at the end of incoming_, so its first `seen` links have been looked at;
  // a link that leaves drops the lists of its own id.
  struct ClassReferrers {
    int32_t id;
    GUID clsid;
    size_t seen;
    std::vector<TMapPropertyObjectImp*> from;
  };
  static constexpr size_t kFewLinks = 32;
  static bool IsReferrer(const Link& l, int32_t id, const GUID& clsid);
  // The kept list of id's referrers of class clsid; null while this object
  // has few links.
  const std::vector<TMapPropertyObjectImp*>* KeptReferrers(int32_t id, const GUID& clsid);
  TPropertyProxy* Proxy(int32_t id);
  // One link to this object; searched from both ends, as links mostly come
  // and go at either end of a job's long list.
  Links::iterator FindIncoming(int32_t id, const TMapPropertyObjectImp* from);
  void EraseIncoming(Links::iterator link);
  void Relink(int32_t id, IPropertyObject* old_target, IPropertyObject* new_target, bool counted);
  void DropLinks(bool tell_members);
  // Held by an owner through any of its owner properties.
  bool HasOwner() const;
  // Forgets this object's link id to target (its incoming side is the
  // caller's).
  void DropOutgoing(int32_t id, TMapPropertyObjectImp* target);

  CLSID aggregate_clsid_{};
  ComPtr<IPropertyObject> aggregate_;
  TMapPropertyObjectImp* outer_ = nullptr;
  uint32_t handle_ = 0;
  bool destroyed_ = false;
  Links incoming_;
  std::vector<ClassReferrers> class_referrers_;
  std::vector<std::pair<int32_t, TMapPropertyObjectImp*>> outgoing_;
  // The outgoing links that hold this object (its owners of any kind), so
  // that asking for them does not search an owner's many incoming links.
  std::vector<std::pair<int32_t, TMapPropertyObjectImp*>> holders_;
  std::vector<TObjectSetImpl*> containers_;
  TPostHub posts_;
};

// The same base for classes that take no extra interfaces of their own.
class TMapPropertyObject : public TMapPropertyObjectImp {};
