// Property classes: what a class registers with each dialog property to say
// how the value is written as text, in which unit it is shown, and which
// dialog element edits it. The elements themselves belong to the dialog
// library, which implements the creators declared here.
#pragma once

#include <memory>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/posts.h"
#include "platform/geo/geo_interfaces.h"

struct IDialogElement;  // the dialog library's COM face of an element

// Makes the dialog element that edits one property of the objects of a set.
// Creators are plain values: module creators hold the library's creators by
// value and copy them.
class TPropertyDialogElemCreator {
 public:
  virtual ~TPropertyDialogElemCreator() = default;
  // target: where the element goes (1 is the properties dialog); flags: the
  // dialog property's flags. S_FALSE and no element when the creator does
  // not edit that selection.
  virtual HRESULT create_element(IPropertyObjectSet* set, int32_t target, int32_t id, uint32_t flags,
                                 IUnknown* environment, POExecutionContext* ctx, IDialogElement** out) = 0;
};

struct IPropertyClass : IUnknown {
  virtual HRESULT as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr,
                          uint32_t flags, IUnknown* environment) = 0;
  virtual HRESULT from_text(const YString& text, yq_com::bin_value* value, const _bin_value_descr& descr,
                            uint32_t flags, IUnknown* environment) = 0;
  // The element creator the class was given, not add-referenced; null when
  // the dialog should use its standard one.
  virtual TPropertyDialogElemCreator* get_elem_creator() = 0;
  // Dialogs listen here for the class's own posts (its unit or format
  // changed).
  virtual HRESULT AdvisePost(TPOPostTarget* target) = 0;
  // The unit values are shown in, add-referenced; S_FALSE and null for none.
  virtual HRESULT get_meas_unit(IUnknown* environment, IMeasureUnit** out) = 0;
  virtual HRESULT UnadvisePost(TPOPostTarget* target) = 0;
  // 0 plain, 1 an enumeration (the dialog then offers its items).
  virtual int32_t get_kind() = 0;
};
KV_DEFINE_IID(IPropertyClass, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1090");

// The action of the posts a property class sends about itself.
inline constexpr int32_t kPropertyClassChanged = 0;

// The base of every property class; without a class of its own a value is
// written by its type (see value_text.h). Made as a no-lock COM object
// (CreatePropClass): nothing here holds the module.
class TPropertyClass : public TComObjectRoot, public IPropertyClass {
 public:
  // Takes the creator (deleted with the class); either may be null.
  TPropertyClass(IMeasureUnit* unit = nullptr, TPropertyDialogElemCreator* creator = nullptr);
  virtual ~TPropertyClass();

  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyClass>(this, iid, ppv);
  }
  // Takes the creator, deleting the one held before.
  void SetElemCreator(TPropertyDialogElemCreator* creator);
  // Tells the listeners that the class's unit or format changed; `object`
  // is what changed (may be null).
  void SendPost(IUnknown* object);

  HRESULT as_text(YString* text, const yq_com::bin_value& value, const _bin_value_descr& descr, uint32_t flags,
                  IUnknown* environment) override;
  HRESULT from_text(const YString& text, yq_com::bin_value* value, const _bin_value_descr& descr, uint32_t flags,
                    IUnknown* environment) override;
  TPropertyDialogElemCreator* get_elem_creator() override { return creator_.get(); }
  HRESULT AdvisePost(TPOPostTarget* target) override;
  HRESULT UnadvisePost(TPOPostTarget* target) override;
  HRESULT get_meas_unit(IUnknown* environment, IMeasureUnit** out) override;
  int32_t get_kind() override { return 0; }

 private:
  ComPtr<IMeasureUnit> unit_;
  std::unique_ptr<TPropertyDialogElemCreator> creator_;
  std::vector<TPOPostTarget*> listeners_;
};

// The class of properties that the standard element shows as they are.
class StdElementPropertyClass : public TPropertyClass {};

// A unit that is a plain factor over the base unit, for classes whose unit
// is a scale (the module adds its own lock around changes).
class TScalePropertyMeasUnitImpl : public IMeasureUnit {
 public:
  TScalePropertyMeasUnitImpl(YString name = {}, double scale = 1.0) : name_(std::move(name)), scale_(scale) {}
  virtual ~TScalePropertyMeasUnitImpl() = default;
  YString get_name() override { return name_; }
  double get_scale() override { return scale_; }
  void SetName(YString name) { name_ = std::move(name); }
  void SetScale(double scale) { scale_ = scale; }

 private:
  YString name_;
  double scale_;
};
