// The size store of a splitter window in the host's options store: the
// first pane's width, the first row's height and the flags, kept under one
// key of the environment's options (CLSID_Options) as a 12-byte record of
// three little-endian 32-bit numbers (width, height, flags).
#pragma once

#include <string>

#include "platform/com/com.h"
#include "platform/ui/splitter.h"

class CKVSplitterSizeImpl final : public ISplitterSize {
 public:
  // Reads the stored sizes at once; a missing, mistyped or absurd record
  // (a negative size or one past kMaxSize) reads as none (0).
  CKVSplitterSizeImpl(IUnknown* environment, const std::string& key, uint32_t flags);

  void Save(int32_t width, int32_t height) override;
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  uint32_t GetFlags() const override { return flags_; }

  static constexpr int32_t kMaxSize = 100000;

 private:
  ComPtr<IUnknown> environment_;
  std::string key_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t flags_;
};
