// The column chooser's property class of a table module: the module's
// selectable columns as flag items (caption, value = column id) in the
// module's order. The captions are the headings a writer made without
// environment and options gives, so the module's own columns show their
// fallback captions (the job-dependent forms need a job).
//
// The items are made once per process, on the first construction of the
// class (on the user-interface thread), and made again only while the
// first caption is empty (the host's classes were not there yet).
#pragma once

#include <array>
#include <mutex>
#include <vector>

#include "platform/dialogs/choice_set_creators.h"
#include "platform/framework/propclass/enum_flag_property_class.h"
#include "platform/framework/wrappers.h"
#include "platform/reportcore/report_xml.h"

template <class Writer, size_t Count>
class TTableColumnsPropClass : public TEnumFlagPropertyClass {
 public:
  // The dialog shows the items as a pick list whose choices fill the
  // column slots (the browse creator with the module's style).
  TTableColumnsPropClass(REFCLSID row_class, const std::array<uint16_t, Count>& columns, int32_t style = 0) {
    const std::vector<TEnumFlagItem>& items = Items(row_class, columns);
    Init(items.data(), static_cast<uint32_t>(items.size()), YString(), new TBrowsePropertyDialogElemCreator(this, style),
         false);
  }

  static const std::vector<TEnumFlagItem>& Items(REFCLSID row_class, const std::array<uint16_t, Count>& columns) {
    static std::mutex mutex;
    static std::vector<TEnumFlagItem> items;
    std::lock_guard lock(mutex);
    if (items.empty() || items.front().caption.empty()) {
      items.clear();
      const TComPropertyObjectFactory factory(row_class);
      Writer writer(nullptr, nullptr);
      for (uint16_t id : columns) items.push_back({writer.ColumnName(factory.get(), id, kItemNameHeading), id});
    }
    return items;
  }
};
