// Value-like wrappers over an object, a factory and a set: what module code
// calls instead of the raw interfaces.
#pragma once

#include <functional>
#include <vector>

#include "platform/framework/execution_context.h"
#include "platform/framework/property_object.h"

struct IObjectFilter;

class TComPropertyObject {
 public:
  TComPropertyObject() = default;
  TComPropertyObject(IPropertyObject* object) : object_(object) {}
  IPropertyObject* get() const { return object_.Get(); }
  explicit operator bool() const { return static_cast<bool>(object_); }
  IPropertyObject* operator->() const { return object_.Get(); }

  HRESULT get_value(int32_t id, yq_com::bin_value& value, int32_t index = 0) const;
  HRESULT set_value(int32_t id, const yq_com::bin_value& value, int32_t index, bool notify,
                    POExecutionContext* ctx) const;
  // Writes `value` into elements first..last of a multi-valued property,
  // in order; the first failure stops the writes and is answered.
  HRESULT set_value_mult(int32_t id, int32_t first, int32_t last, const yq_com::bin_value& value, bool notify,
                         POExecutionContext* ctx) const;
  // The element count of a multi-valued property.
  HRESULT set_value_dims(int32_t id, uint32_t count, bool notify, POExecutionContext* ctx) const;
  TComPropertyObject get_object(int32_t id) const;
  HRESULT set_object(int32_t id, IPropertyObject* object, bool notify, POExecutionContext* ctx,
                     int32_t index = -1) const;
  // Copies this object's values into target.
  HRESULT copy(IPropertyObject* target, bool notify, POExecutionContext* ctx) const;
  HRESULT destroy(bool notify, POExecutionContext* ctx) const;
  // The member of property id (and class clsid) whose key equals key.
  TComPropertyObject find_by_key(int32_t id, const GUID* clsid, const yq_com::bin_value& key) const;
  // Makes every object of set a member of this one (their property 50).
  HRESULT insert_objects(IPropertyObjectSet* set, uint32_t flags, uint32_t unused, POExecutionContext* ctx) const;
  HRESULT set_handle(uint32_t handle) const;
  // The object's picture in its class's image list (image_index.h); -1 for
  // an object (or a class) without one.
  int32_t get_image_index(IObjectFilter* filter = nullptr) const;

 private:
  ComPtr<IPropertyObject> object_;
};

class TComPropertyObjectFactory {
 public:
  TComPropertyObjectFactory() = default;
  TComPropertyObjectFactory(IPropertyObjectFactory* factory) : factory_(factory) {}
  explicit TComPropertyObjectFactory(REFCLSID clsid);
  IPropertyObjectFactory* get() const { return factory_.Get(); }
  explicit operator bool() const { return static_cast<bool>(factory_); }

  // A new object (made and post-initialised); empty on failure.
  TComPropertyObject NewObj(IUnknown* owner = nullptr) const;
  YString get_default_name() const;
  std::vector<int32_t> enumerate() const;  // property ids
  // The property's flags (0 when the class has no such property).
  uint32_t get_flags(int32_t id) const;
  // The property's value description (type 0, size 0 when the class has no
  // such property).
  _bin_value_descr get_type(int32_t id) const;
  // A new image list of the class's pictures (an HIMAGELIST the caller frees
  // with ImageList_Destroy); kind kImageListSmallIcons (2) is the factory's
  // CreateImageList, the only kind there is. Null for another kind or a
  // class without pictures.
  void* create_image_list(int32_t kind) const;

 private:
  ComPtr<IPropertyObjectFactory> factory_;
};

class TComPropertyObjectSet {
 public:
  class Iterator;  // a forward or reverse walk (module code, framework/propobj/set_iterators.h)
  TComPropertyObjectSet() = default;
  TComPropertyObjectSet(IPropertyObjectSet* set) : set_(set) {}
  // The members of object's property code, of class clsid or of any class.
  TComPropertyObjectSet(IPropertyObject* object, int32_t code, const GUID* clsid);
  // A new set: kind 1 plain, anything else keyed by property 1.
  static TComPropertyObjectSet NewObj(int32_t kind, bool flag);
  IPropertyObjectSet* get() const { return set_.Get(); }
  explicit operator bool() const { return static_cast<bool>(set_); }

  // Iterators the caller deletes; null without a set.
  IPropertyObjectIterator* enumerate(int32_t unused = 0) const;
  IPropertyObjectIterator* reverse_enumerate(int32_t unused = 0) const;
  TComPropertyObject get_at(uint32_t index) const;
  uint32_t count() const;
  // In the current context.
  HRESULT insert(IPropertyObject* object, bool notify) const;
  HRESULT insert_ex(IPropertyObject* object, bool notify, POExecutionContext* ctx, int32_t index) const;
  // In the current context when in_context is set, else in none.
  HRESULT erase(IPropertyObject* object, bool notify, bool in_context) const;
  HRESULT erase_ex(IPropertyObject* object, bool notify, POExecutionContext* ctx) const;
  TComPropertyObject find_by_key(const yq_com::bin_value& key) const;
  HRESULT flush(bool notify, POExecutionContext* ctx) const;

  // Orders two members: negative when the first comes first, positive when
  // the second does, 0 when they tie.
  using Comparator = std::function<int(IPropertyObject* first, IPropertyObject* second)>;
  // A new plain set of the same members in the comparator's order; members
  // that tie keep their order in this set (a stable sort), and a
  // comparator that contradicts itself yields some order of all members,
  // never a lost or doubled one. The members' own memberships are not
  // touched. Empty without a set.
  TComPropertyObjectSet SortedCopy(const Comparator& compare) const;

 private:
  ComPtr<IPropertyObjectSet> set_;
};
