// LOCAL SHIMS until the platform's view and agent bases land:
// - IViewCommand: a command that makes a view for a selection;
// - CKVSplitterSizeImpl: the pane width of a splitter kept in the options
//   store under a key of the caller's.
#pragma once

#include <string>

#include "platform/com/com.h"
#include "platform/framework/object_sets.h"

struct IViewCommand : IUnknown {
  virtual HRESULT CreateView(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** view) = 0;
};
KV_DEFINE_IID(IViewCommand, "e9c40a10-3b5d-4f21-8a6e-5d0c7b2e9a10");

class CKVSplitterSizeImpl {
 public:
  CKVSplitterSizeImpl(IUnknown* environment, std::string key, uint32_t flags);
  // The first pane's width; `fallback` when none is stored (or a stored one
  // is out of range: stored settings are outside input).
  int32_t GetWidth(int32_t fallback) const;
  void Save(int32_t width) const;
  uint32_t GetFlags() const { return flags_; }

 private:
  ComPtr<IUnknown> environment_;
  std::string key_;
  uint32_t flags_;
};
