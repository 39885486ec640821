/*
 * Describes the picture options to the property framework and changes their values. InitFactory
 * works in two layers: value proxies tie each property id to a getter and setter of the options
 * object, then sheet entries with the same ids add captions, editors and the common section. The
 * setters ignore an unchanged value and otherwise report the old and new value through OnSetValue.
 */
#include "reports/engines/PlotReport/picture_options.h"

#include "framework/module/module_instance.h"
#include "framework/propobj/property_class_creation.h"
#include "framework/propobj/value_proxies.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "reports/engines/PlotReport/picture_elements.h"
#include "platform/framework/propclass/section_name.h"

namespace {

constexpr uint32_t kProxyFlags = 0;
// Shown on the item's options sheet.
constexpr uint32_t kSheetEntryFlags = 0x20000;

template <class C>
IUnknown* NewPropClass() {
  // Converts by way of IPropertyClass, so the IUnknown handed on is the one that interface derives
  // from.
  return static_cast<IPropertyClass*>(CreatePropClass<C>());
}

}  // namespace

template <const PictureItem& kItem>
HRESULT TPictureReportOptions<kItem>::TFactory::InitFactory() {
  HRESULT hr = this->Init(nullptr, 0, kItem.options_type_name);
  if (FAILED(hr)) return hr;
  using P = TPictureReportOptions<kItem>;
  using U32 = TPropertyProxyImp<P, unsigned long>;
  using U8 = TPropertyProxyImp<P, unsigned char>;
  this->InsertProperty(new U32(kPictureWidthId, "Width", kProxyFlags, &P::GetWidth, &P::SetWidth, &P::IsValidSize));
  this->InsertProperty(
      new U32(kPictureHeightId, "Height", kProxyFlags, &P::GetHeight, &P::SetHeight, &P::IsValidSize));
  // No validator, unlike the two sizes: the setter takes any byte, and the session reads every
  // value but 0 as ticked.
  this->InsertProperty(new U8(kUseOriginalSizeId, "UseOriginalSize", kProxyFlags, &P::GetUseOriginalSize,
                              &P::SetUseOriginalSize, nullptr));

  this->SetCaption(LoadModuleString(kItem.sheet_title_string));
  const TSectionName general(LoadModuleString(plot_strings::kGeneral), GetModuleInstance(), kItem.section, 0, "");
  struct Entry {
    int32_t id;
    uint32_t caption;
    IUnknown* property_class;
  };
  for (const Entry& e : {Entry{kPictureWidthId, plot_strings::kPictureWidth, NewPropClass<TPictureWidthPropClass>()},
                         Entry{kPictureHeightId, plot_strings::kPictureHeight,
                               NewPropClass<TPictureHeightPropClass>()},
                         Entry{kUseOriginalSizeId, plot_strings::kUseOriginalSize,
                               NewPropClass<TUseOriginalSizePropertyClass>()}}) {
    // The last argument is the section number plus the property id: the map item's width gets 1100
    // + 10 = 1110, the CAD item's height 1200 + 11 = 1211.
    hr = this->InsertProperty(new TIfacePropertyProxy(e.id, LoadModuleString(e.caption), kSheetEntryFlags,
                                                      e.property_class, general, kItem.section + e.id));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

template <const PictureItem& kItem>
HRESULT TPictureReportOptions<kItem>::SetSize(int32_t id, uint32_t& field, uint32_t value) {
  // Checked first: 0 is refused even on a new item, whose field holds 0.
  if (IsValidSize(value) != S_OK) return OLE_E_NOSTORAGE;
  if (value == field) return S_OK;
  // Copied before the write because `field` refers to the member itself. Going from 800 to 1024
  // reports 800 and 1024, and the member already holds 1024 when OnSetValue runs; 3001 is refused
  // above and leaves 800 in place, unreported.
  const TBinValue<unsigned long> old_value(field);
  field = value;
  OnSetValue(id, old_value, TBinValue<unsigned long>(field), 0);
  return S_OK;
}

template <const PictureItem& kItem>
HRESULT TPictureReportOptions<kItem>::SetUseOriginalSize(const uint8_t& v) {
  // Compares the raw bytes, so a step from 1 to 2 is reported as a change although both mean
  // ticked.
  if (v == use_original_size_) return S_OK;
  const TBinValue<unsigned char> old_value(use_original_size_);
  use_original_size_ = v;
  OnSetValue(kUseOriginalSizeId, old_value, TBinValue<unsigned char>(use_original_size_), 0);
  return S_OK;
}

template class TPictureReportOptions<kMapViewItem>;
template class TPictureReportOptions<kCadViewItem>;
template class TPictureReportOptions<kOccupationViewItem>;
