/*
 * Loads and saves a splitter's pane width under the caller's key, checking the range on reading
 * only.
 */
#include "epochgrid/shims/view_support.h"

#include "framework/options/option_readers.h"
#include "framework/values/typed_value.h"
#include "platform/framework/options_store.h"

CKVSplitterSizeImpl::CKVSplitterSizeImpl(IUnknown* environment, std::string key, uint32_t flags)
    : environment_(environment), key_(std::move(key)), flags_(flags) {}

int32_t CKVSplitterSizeImpl::GetWidth(int32_t fallback) const {
  const int32_t width = ReadIntSetting(environment_.Get(), key_, fallback, CLSID_Options);
  // Accepts 1 to 99999; a stored 0 or 100000 gives the fallback, which is returned unchecked.
  return width > 0 && width < 100000 ? width : fallback;
}

void CKVSplitterSizeImpl::Save(int32_t width) const {
  WriteProperty(environment_.Get(), key_, TBinValue<int>(width), CLSID_Options);
}
