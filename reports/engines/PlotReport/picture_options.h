// The options of a picture item: the outer size the view's window is given
// while it is pictured, or the size it has. Each engine is such an object
// (the report configuration edits it, the user reports file keeps it) and
// each of its sessions holds a copy taken for the run.
#pragma once

#include <cstdint>

#include "framework/propobj/factory_templates.h"
#include "framework/module/object_map.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/yqcom.h"
#include "reports/engines/PlotReport/plot_report_ids.h"

inline constexpr int32_t kPictureWidthId = 10;
inline constexpr int32_t kPictureHeightId = 11;
inline constexpr int32_t kUseOriginalSizeId = 12;
inline constexpr uint32_t kPictureSizeMin = 1;
inline constexpr uint32_t kPictureSizeMax = 3000;
// A width or height outside 1..3000.
inline constexpr HRESULT OLE_E_NOSTORAGE = MakeHResult(0x80040012u);

template <const PictureItem& kItem>
class TPictureReportOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  // Properties, then the property sheet: one section "General" with an
  // entry per property.
  class TFactory : public TMapPropertyObjectFactory_Obj_A<TPictureReportOptions> {
   public:
    HRESULT InitFactory();
    // The options exist only as an engine and its sessions' copies.
    HRESULT CreateObject(IPropertyObject** out, IUnknown*) override {
      if (out != nullptr) *out = nullptr;
      return out != nullptr ? E_FAIL : E_POINTER;
    }
  };
  using FactoryClass = TFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return *kItem.options; }
  KV_BEGIN_CATEGORY_MAP(TPictureReportOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
  KV_END_CATEGORY_MAP()

  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  // Final: an engine deriving from the options shows them through this
  // factory, never through one of its own.
  IPropertyObjectFactory* GetMapFactory() final { return GetFactory<TPictureReportOptions>(); }

  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  uint8_t GetUseOriginalSize() const { return use_original_size_; }
  HRESULT SetWidth(const uint32_t& v) { return SetSize(kPictureWidthId, width_, v); }
  HRESULT SetHeight(const uint32_t& v) { return SetSize(kPictureHeightId, height_, v); }
  HRESULT SetUseOriginalSize(const uint8_t& v);
  HRESULT IsValidSize(const uint32_t& v) const {
    return v >= kPictureSizeMin && v <= kPictureSizeMax ? S_OK : OLE_E_NOSTORAGE;
  }

 private:
  HRESULT SetSize(int32_t id, uint32_t& field, uint32_t value);

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint8_t use_original_size_ = 1;
};

using TMapViewReportOptions = TPictureReportOptions<kMapViewItem>;
using TCADViewReportOptions = TPictureReportOptions<kCadViewItem>;
using TOccupationViewReportOptions = TPictureReportOptions<kOccupationViewItem>;
