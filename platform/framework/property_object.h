// The interfaces of the property-object framework: objects with properties
// addressed by numeric id, their class factories, and sets of objects.
// Every value crosses them as a yq_com::bin_value.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/framework/bin_value.h"
#include "platform/framework/generic_iterator.h"
#include "platform/framework/ystring.h"

class POExecutionContext;
class TMapPropertyObjectImp;
class TMapPropertyObjectFactory;
struct IPropertyObject;
struct IPropertyObjectSet;
struct IPropertyObjectFactory;

using IPropertyObjectIterator = yq_std::generic_iterator<IPropertyObject*>;

// Property ids with a meaning of their own to the framework.
inline constexpr int32_t kPropKey = 1;     // the key a keyed set finds objects by
inline constexpr int32_t kPropOwner = 50;  // the owner; its members are the owned objects

// Post and event actions besides property ids.
inline constexpr int32_t kActionInserted = -2;
inline constexpr int32_t kActionDestroyed = -3;
inline constexpr int32_t kActionErased = -5;
inline constexpr int32_t kActionMemberJoined = 10;
inline constexpr int32_t kActionMemberLeft = 11;
inline constexpr int32_t kActionMemberChanged = 12;

// Property flag bits the framework reads.
inline constexpr uint32_t kPropFlagObject = 0x100;  // an object reference
inline constexpr uint32_t kPropFlagSet = 0x400;     // a set of objects
inline constexpr uint32_t kPropFlagEmptyValid = 0x8000;

struct IPropertyObject : IUnknown {
  virtual HRESULT get_Value(int32_t id, yq_com::bin_value* value, int32_t index) = 0;
  virtual HRESULT set_Value(int32_t id, const yq_com::bin_value& value, int32_t index, BOOL notify,
                            POExecutionContext* ctx) = 0;
  virtual HRESULT IsValidValue(int32_t id, const yq_com::bin_value& value, int32_t index) = 0;
  virtual HRESULT get_Object(int32_t id, IPropertyObject** out, int32_t index) = 0;
  virtual HRESULT set_Object(int32_t id, IPropertyObject* object, BOOL notify, POExecutionContext* ctx,
                             int32_t index) = 0;
  // The members of property id, of the class clsid or of any class (null or
  // GUID_NULL): a set the caller releases.
  virtual HRESULT get_Members(int32_t id, const GUID* clsid, IPropertyObjectSet** out) = 0;
  virtual HRESULT get_ValueDims(int32_t id, uint32_t* count) = 0;
  // Sets the element count of a multi-valued property (new elements hold
  // no value); a class whose properties cannot be sized answers E_NOTIMPL.
  virtual HRESULT set_ValueDims(int32_t, uint32_t, BOOL, POExecutionContext*) { return E_NOTIMPL; }
  virtual uint32_t get_value_flags(int32_t id) = 0;
  // S_OK when the property holds a value, S_FALSE when it is empty, an error
  // when the class has no such property.
  virtual HRESULT IsValidProperty(int32_t id) = 0;
  virtual HRESULT SetEmpty(int32_t id, int32_t index, BOOL notify, POExecutionContext* ctx) = 0;
  virtual HRESULT DestroyObject(BOOL notify, POExecutionContext* ctx) = 0;
  // Copies this object's values into target.
  virtual HRESULT CopyObject(IPropertyObject* target, uint32_t flags, POExecutionContext* ctx) = 0;
  virtual HRESULT get_Handle(uint32_t* handle) = 0;
  virtual HRESULT set_Handle(uint32_t handle) = 0;
  virtual HRESULT get_CLSID(GUID* clsid) = 0;
  virtual HRESULT is_CLSID(REFCLSID clsid) = 0;  // S_OK for the object's own class
  virtual HRESULT is_GUID(REFGUID id) = 0;       // S_OK for its class, a base or its aggregate's
  virtual HRESULT SendEvent(int32_t code, int32_t arg, uint32_t arg2, IPropertyObject* object, uint32_t arg3) = 0;
  virtual HRESULT SendPost(int32_t code, int32_t arg, uint32_t arg2, IUnknown* object, uint32_t arg3) = 0;
  virtual HRESULT PostInit() = 0;
  // Called by the object reader once every object of a storage is read and
  // bound, so an object can complete itself from what was read. A class
  // without anything to complete answers S_OK.
  virtual HRESULT LoadFinal() { return S_OK; }
  virtual HRESULT get_Value_raw(int32_t id, void* data, int32_t index) = 0;
  virtual HRESULT set_Value_raw(int32_t id, const void* data, uint32_t n, BOOL notify, POExecutionContext* ctx) = 0;
  // The class's factory, not add-referenced.
  virtual IPropertyObjectFactory* GetMapFactory() = 0;
  // The framework's own side of the object (links, listeners).
  virtual TMapPropertyObjectImp* GetMapObject() = 0;
};
KV_DEFINE_IID(IPropertyObject, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1001");

struct IPropertyObjectSet : IUnknown {
  // A new iterator the caller deletes; it does not hold the members.
  virtual HRESULT enumerate(IPropertyObjectIterator** out) = 0;
  virtual HRESULT reverse_enumerate(IPropertyObjectIterator** out) = 0;
  virtual HRESULT get_at(uint32_t index, IPropertyObject** out) = 0;
  virtual uint32_t count() = 0;
  virtual HRESULT contains(IPropertyObject* object) = 0;  // S_OK or S_FALSE
  // index -1 appends. S_FALSE when the object is a member already.
  virtual HRESULT insert(IPropertyObject* object, BOOL notify, POExecutionContext* ctx, int32_t index) = 0;
  // S_FALSE when the object is no member.
  virtual HRESULT erase(IPropertyObject* object, BOOL notify, POExecutionContext* ctx) = 0;
  virtual HRESULT flush(BOOL notify, POExecutionContext* ctx) = 0;
  // The member whose key (property 1) equals key; S_FALSE and null when none.
  virtual HRESULT find_by_key(const yq_com::bin_value& key, IPropertyObject** out) = 0;
  // The members of one class as a set of their own.
  virtual HRESULT get_members_of_class(REFCLSID clsid, IPropertyObjectSet** out) = 0;
  // The factory of new members, null when the set names no class.
  virtual HRESULT get_factory(IPropertyObjectFactory** out) = 0;
};
KV_DEFINE_IID(IPropertyObjectSet, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1002");

// A factory that keeps the collection of all objects of its class.
struct IPropertyObjectSetHolder : IUnknown {
  virtual HRESULT GetObjectSet(IPropertyObjectSet** out) = 0;
};
KV_DEFINE_IID(IPropertyObjectSetHolder, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1003");

struct IKorvelToolsClassCategory : IUnknown {
  virtual HRESULT EnumCategories(uint32_t index, CATID* out) = 0;  // S_FALSE past the end
  virtual HRESULT IsOfCategory(REFGUID catid) = 0;                 // S_OK or S_FALSE
};
KV_DEFINE_IID(IKorvelToolsClassCategory, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1004");

struct IPropertyObjectFactory : IUnknown {
  // The class-factory part.
  virtual HRESULT CreateInstance(IUnknown* owner, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
  // The property description.
  virtual HRESULT EnumerateProp(uint32_t index, int32_t* id) = 0;  // S_FALSE past the end
  virtual HRESULT get_PropName(int32_t id, YString* name) = 0;
  virtual HRESULT get_PropType(int32_t id, _bin_value_descr* descr) = 0;
  virtual HRESULT get_PropFlags(int32_t id, uint32_t* flags) = 0;
  virtual HRESULT get_MainKey(int32_t* id) = 0;
  virtual HRESULT get_PropClass(int32_t id, IUnknown** property_class) = 0;
  virtual HRESULT get_SetFactory(int32_t id, IPropertyObjectFactory** out) = 0;
  virtual HRESULT get_CLSID(GUID* clsid) = 0;
  virtual HRESULT is_CLSID(REFCLSID clsid) = 0;
  virtual HRESULT EnumerateBases(uint32_t index, IPropertyObjectFactory** out) = 0;
  virtual HRESULT FindProp(const YString& name, int32_t* id) = 0;
  virtual HRESULT FindPropByCLSID(REFCLSID clsid, int32_t* id) = 0;
  virtual HRESULT CreateImageList(void** out) = 0;
  virtual HRESULT get_Version(uint32_t* version) = 0;
  virtual HRESULT get_PropElemParams(int32_t id, void* params) = 0;
  virtual HRESULT get_CorrespondingId(int32_t id, int32_t* corresponding) = 0;
  virtual HRESULT has_Prop(int32_t id) = 0;  // S_OK or S_FALSE
  virtual HRESULT Cleanup() = 0;
  // The module's create-object hook.
  virtual HRESULT CreateObject(IPropertyObject** out, IUnknown* owner) = 0;
  virtual const CLSID& GetClassId() const = 0;
  virtual int32_t GetConstantHook() = 0;
  virtual YString get_name() = 0;
  virtual int32_t get_main_key() = 0;
  virtual IUnknown* get_class(int32_t id) = 0;
  virtual IPropertyObjectFactory* get_set_factory(int32_t id) = 0;
  virtual bool is_GUID(REFGUID id) = 0;  // the class or a base
  virtual HRESULT get_elem_params(int32_t id, void* params) = 0;
  virtual IPropertyObjectFactory* find(REFCLSID clsid) = 0;  // this or a base of that class
  virtual int32_t find(const YString& name) = 0;             // property id by name, 0 when none
  virtual int32_t PointerHook(void* arg) = 0;
  virtual IUnknown* GetControllingUnknown() = 0;
  // Ours, as GetMapObject is for objects: the framework side of a factory.
  virtual TMapPropertyObjectFactory* GetMapFactoryImpl() = 0;
};
KV_DEFINE_IID(IPropertyObjectFactory, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1005");
