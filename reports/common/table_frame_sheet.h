// The options dialog of a table report item: one section "General" (page
// 1100) holding the title (element 1101), the column chooser (1110) and the
// module's own options (1100 + their property id). A module's options
// factory fills it after registering its properties.
#pragma once

#include <initializer_list>
#include <vector>

#include "framework/module/module_instance.h"
#include "framework/propobj/property_class_creation.h"
#include "framework/strings/module_string.h"
#include "framework/strings/resstring.h"
#include "platform/dialogs/element_creators.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/propclass/enum_property_class.h"
#include "platform/framework/propclass/property_class.h"
#include "platform/framework/property_proxy.h"

namespace table_frame {

inline constexpr int32_t kGeneralPage = 1100;

// A list of the module's strings as an enumeration; the value is the
// item's index (or, for a bit-set option, item i is bit 1 << i). `creator`
// shows it; the flag is kept for the dialogs.
class TStringListPropClass : public TEnumPropertyClass {
 public:
  HRESULT InitStrings(std::initializer_list<uint32_t> string_ids, TPropertyDialogElemCreator* creator, bool flag) {
    std::vector<resstring> items;
    for (uint32_t id : string_ids) items.emplace_back(id, nullptr);
    return Init(items.data(), static_cast<uint32_t>(items.size()), resstring(YString()), creator, flag);
  }
};

class TTableSheet {
 public:
  TTableSheet(TMapPropertyObjectFactory* factory, uint32_t title_string, uint32_t section_string)
      : factory_(factory), section_(LoadModuleString(section_string)) {
    factory_->SetCaption(LoadModuleString(title_string));
  }

  // Property 1 with the standard element.
  HRESULT AddName(uint32_t caption_string) {
    return Add(1, caption_string, CreatePropClass<StdElementPropertyClass>());
  }
  // Property 10 with the module's column-set class.
  HRESULT AddColumns(uint32_t caption_string, IUnknown* column_set_class) {
    return Add(10, caption_string, column_set_class);
  }
  // An option whose value is the index of one of the strings (the
  // standard enumeration element, style 1).
  HRESULT AddChoice(int32_t id, uint32_t caption_string, std::initializer_list<uint32_t> items) {
    auto* cls = CreateEnumPropClass<TStringListPropClass>();
    if (cls == nullptr) return E_OUTOFMEMORY;
    cls->InitStrings(items, new TEnumPropertyDialogElemCreator(cls, 1, nullptr), true);
    return Add(id, caption_string, cls);
  }
  // Any other property class.
  HRESULT Add(int32_t id, uint32_t caption_string, IUnknown* property_class) {
    if (property_class == nullptr) return E_OUTOFMEMORY;
    return factory_->InsertProperty(new TIfacePropertyProxy(
        id, LoadModuleString(caption_string), 0, property_class,
        TSectionName(section_, GetModuleInstance(), kGeneralPage, 0, section_), kGeneralPage + id));
  }

 private:
  TMapPropertyObjectFactory* factory_;
  YString section_;
};

}  // namespace table_frame
