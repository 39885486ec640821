// Sets of property objects, all insertion-ordered:
// - stored sets (plain, keyed by property 1) hold their members;
// - cross-reference sets belong to an owner and a property id and keep the
//   other end in step: inserting B into A's set inserts A into B's set of
//   the same id (the link is held by neither end);
// - member views answer what an object's property N gathers: the objects
//   whose property N refers to it (for 50, the objects it owns);
// - class views: the members of another set that are of one class.
#pragma once

#include <unordered_set>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/posts.h"

class TObjectSetImpl : public TComObjectRoot, public IPropertyObjectSet {
 public:
  enum class Kind { kStored, kCrossReference, kReferrers, kClassView };

  TObjectSetImpl(Kind kind, IPropertyObjectFactory* factory);
  virtual ~TObjectSetImpl();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  void SetKey(int32_t key_id) { key_id_ = key_id; }
  void SetCrossReference(TMapPropertyObjectImp* owner, int32_t id);
  void SetReferrers(IPropertyObject* source, int32_t code, const GUID& clsid);
  void SetClassView(IPropertyObjectSet* parent, const GUID& clsid);

  // IPropertyObjectSet
  HRESULT enumerate(IPropertyObjectIterator** out) override;
  HRESULT reverse_enumerate(IPropertyObjectIterator** out) override;
  HRESULT get_at(uint32_t index, IPropertyObject** out) override;
  uint32_t count() override;
  HRESULT contains(IPropertyObject* object) override;
  HRESULT insert(IPropertyObject* object, BOOL notify, POExecutionContext* ctx, int32_t index) override;
  HRESULT erase(IPropertyObject* object, BOOL notify, POExecutionContext* ctx) override;
  HRESULT flush(BOOL notify, POExecutionContext* ctx) override;
  HRESULT find_by_key(const yq_com::bin_value& key, IPropertyObject** out) override;
  HRESULT get_members_of_class(REFCLSID clsid, IPropertyObjectSet** out) override;
  HRESULT get_factory(IPropertyObjectFactory** out) override;

  // Framework side.
  static TObjectSetImpl* From(IPropertyObjectSet* set);  // null for foreign sets
  TPostHub& Posts() { return posts_; }
  std::vector<IPropertyObject*> Members();
  // Room for `count` members, so that filling a large set does not grow it
  // step by step.
  void Reserve(size_t count);
  // A member entered as a read of a file enters it: into a members view
  // by its own link, as insert sets it, otherwise by insert; either way
  // without context or notice.
  HRESULT LoadMember(IPropertyObject* object);
  // An object in this set's bookkeeping is going away.
  void ObjectGone(TMapPropertyObjectImp* object);
  bool IsOwnedBy(const TMapPropertyObjectImp* object) const { return owner_ == object; }
  Kind kind() const { return kind_; }

 private:
  bool Accepts(IPropertyObject* object) const;
  int32_t IndexOf(IPropertyObject* object) const;
  bool Holds(IPropertyObject* object) const;
  // Answers the position the object took.
  int32_t Link(IPropertyObject* object, int32_t index);
  void Unlink(int32_t at);
  TObjectSetImpl* PeerSet(IPropertyObject* member);
  // After a cross-reference change: the owners of this set and of the
  // peer's (may be null) hear that their sets changed.
  void TellOwners(TObjectSetImpl* peer, BOOL notify, POExecutionContext* ctx);
  void Record(IPropertyObject* member, bool inserted, int32_t index, BOOL notify, POExecutionContext* ctx);
  void UnlinkAllCrossReferences();

  Kind kind_;
  ComPtr<IPropertyObjectFactory> factory_;
  int32_t key_id_ = 0;
  // Held unless cross-reference. Whether an object is here its own list of
  // the sets holding it says (TMapPropertyObjectImp::IsContainedIn).
  std::vector<IPropertyObject*> members_;
  TMapPropertyObjectImp* owner_ = nullptr;
  int32_t id_ = 0;
  ComPtr<IPropertyObject> source_;
  ComPtr<IPropertyObjectSet> parent_;
  GUID clsid_{};
  TPostHub posts_;
};
KV_DEFINE_IID(TObjectSetImpl, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1006");

// A plain set; factory (may be null) names the class of new members.
HRESULT KVCoCreatePropertyObjectSet(IPropertyObjectFactory* factory, IPropertyObjectSet** out);
// The same; the flag is kept for the callers' sake and changes nothing.
HRESULT KVCoCreateFastPropertyObjectSet(BOOL flag, IPropertyObjectSet** out);
// A set whose members are found by the value of key_id (property 1 when 0).
HRESULT KVCoCreateMapPropertyObjectSet(IPropertyObjectFactory* factory, BOOL flag, int32_t key_id, BOOL flag2,
                                       IPropertyObjectSet** out);
// The cross-reference set of owner's property id.
HRESULT KVCoCreateXRefPropertyObjectSet(IPropertyObject* owner, int32_t id, int32_t unused, BOOL flag, BOOL flag2,
                                        IPropertyObjectSet** out);
// The objects whose property code refers to object, of class clsid (any
// when null or GUID_NULL): a live view.
HRESULT KVCoCreateReferrersSet(IPropertyObject* object, int32_t code, const GUID* clsid, IPropertyObjectSet** out);
// The one collection of a class in the process: the class factory's own
// when it holds one, else a keyed set made on first use.
HRESULT KVCoGetClassCollection(REFCLSID clsid, IPropertyObjectSet** out);
