/*
 * Loads a splitter's sizes from the options store on construction and writes them back on Save,
 * with one range check for both ways.
 */
#include "platform/dialogs/splitter_size.h"

#include <cstring>

#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"

namespace {

struct SizeRecord {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t flags = 0;
};
static_assert(sizeof(SizeRecord) == 12);

bool Sane(int32_t size) { return size >= 0 && size <= CKVSplitterSizeImpl::kMaxSize; }

}  // namespace

CKVSplitterSizeImpl::CKVSplitterSizeImpl(IUnknown* environment, const std::string& key, uint32_t flags)
    : environment_(environment), key_(key), flags_(flags) {
  TStoredBinValue stored = TStoredBinValue::Of(kBinRecord, SizeRecord{});
  if (environment == nullptr || ReadProperty(environment, key_, stored, CLSID_Options) != S_OK) return;
  SizeRecord record;
  std::memcpy(&record, stored.GetDataPtr(), sizeof record);
  // Both sizes must pass or both stay 0: a record of 300 by -1 loses its width too. The record's
  // flags are not taken; the constructor's stay.
  if (Sane(record.width) && Sane(record.height)) {
    width_ = record.width;
    height_ = record.height;
  }
}

void CKVSplitterSizeImpl::Save(int32_t width, int32_t height) {
  // A bad pair is dropped whole, and the earlier sizes stay.
  if (!Sane(width) || !Sane(height)) return;
  width_ = width;
  height_ = height;
  if (!environment_) return;
  WriteProperty(environment_.Get(), key_, TStoredBinValue::Of(kBinRecord, SizeRecord{width, height, flags_}),
                CLSID_Options);
}
