// Property editors: an element bound to one property of the objects of a
// set. It shows their common value (nothing when they differ), follows
// their changes while the user has not touched it, and on save writes the
// edited value to every object inside the execution context.
#pragma once

#include <vector>

#include "platform/dialogs/proxy_element.h"
#include "platform/framework/propclass/property_class.h"
#include "platform/framework/stored_value.h"

// Dialog-property flag: the property is shown, never written.
inline constexpr uint32_t kPropertyReadOnly = 0x80;
// The target of elements made for the properties dialog.
inline constexpr int32_t kPropertiesDialogTarget = 1;

class TBasePropertyDialogElem : public CProxyDialogElem, public TPOPostTarget {
 public:
  // Keeps the arguments; the objects are bound by SetObject. A null
  // context means the one current when the data is saved.
  TBasePropertyDialogElem(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                          IUnknown* environment, POExecutionContext* ctx);
  ~TBasePropertyDialogElem() override;

  // Binds the objects of the set (listening to their posts when attach is
  // set) and shows their common value.
  void SetObject(IPropertyObjectSet* set, bool attach);
  // Whether the element's data differs from what was last shown; read after
  // the controls' data was taken into the element.
  virtual bool IsDirty() const;
  // Whether the edited value can be read and every object takes it.
  virtual bool IsValidCurrentInput() const;
  // The same, with the reason: S_OK, the first object's refusal, or
  // 0x80040401 when the text cannot be read as the property's type.
  virtual HRESULT CheckCurrentInput() const;
  // Writes a changed value to every object (an editor left empty empties
  // the property); false at the first refusal.
  bool SaveData() override;
  // Shows the objects' common value again.
  void Refresh();

  bool OnCommand(int32_t id, int32_t code) override;
  bool IsClassOf(std::string_view class_name) const override;

  int32_t GetPropID() const { return GetCtrlId(); }
  int32_t GetTarget() const { return target_; }
  IUnknown* GetEnvironment() const { return environment_.Get(); }
  POExecutionContext* GetContext() const { return ctx_; }
  IPropertyObjectSet* GetObjectSet() const { return set_.Get(); }
  const std::vector<ComPtr<IPropertyObject>>& GetObjects() const { return objects_; }
  IPropertyClass* GetPropertyClass() const { return class_.Get(); }
  // The property's value type, from the first object's class.
  _bin_value_descr GetValueDescr() const;
  bool IsReadOnly() const { return (GetElemFlags() & kPropertyReadOnly) != 0; }

 protected:
  virtual void OnSetObject() {}
  // A property of a bound object changed (after the base's handling of the
  // edited property: shown again unless the user changed it).
  virtual void OnPropertyChange(int32_t id, const yq_com::bin_value& value);
  virtual void OnPropertyChangeFromPost(const TModifyPost& post);
  // The user changed the element itself; its value is the element's data
  // already.
  virtual void OnSelfChange() {}
  // Puts a property value into the inner element (an empty value when the
  // objects differ); the default hands it over unchanged.
  virtual bool ShowValue(const yq_com::bin_value& value);
  // The edited value as the property takes it; the default reads the inner
  // element's value.
  virtual bool ReadEditedValue(TStoredBinValue* out) const;

  HRESULT ReceivePostC(const TModifyPost& post) override;

 private:
  bool ReadTypedEdit(TStoredBinValue* out) const;
  bool IsBound(IUnknown* object) const;
  void ForgetObjects();

  ComPtr<IPropertyObjectSet> set_;
  int32_t target_;
  ComPtr<IUnknown> environment_;
  POExecutionContext* ctx_;
  std::vector<ComPtr<IPropertyObject>> objects_;
  ComPtr<IPropertyClass> class_;
  TPropertyObjectEventsImpl events_{this};
  TStoredBinValue shown_;
  bool saving_ = false;
};

// The editor of property id in the dialog or page that holds `from`, or
// null.
TBasePropertyDialogElem* FindPropertyElement(CDialogElement* from, int32_t id);
// Enables or disables the editor of another property of the same dialog;
// false when there is none.
bool EnableOtherElement(CDialogElement* from, int32_t id, bool enable);
