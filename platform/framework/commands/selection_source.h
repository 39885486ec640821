// Selection sources: where the objects a user picked in a view are kept.
// Commands reach the source of the view they run in through the
// environment's IServiceProvider (service and interface
// IID_OF(IPropertyObjectSelectionSource)); a file object (the job) is a
// selection source of its own through TKorvelToolsFileSelectionSource.
#pragma once

#include <vector>

#include "platform/framework/commands/object_filter.h"

// How a change meets the current selection.
enum SelectionMode : int32_t {
  kSelectReplace = 0,  // the objects become the selection
  kSelectAdd = 1,
  kSelectRemove = 2,
  kSelectInvert = 3,  // each object changes its selected state
};

struct IPropertyObjectSelectionSource : IUnknown {
  // A new set holding the current selection (a copy: changing the
  // selection afterwards leaves it alone).
  virtual HRESULT GetSelection(IPropertyObjectSet** out) = 0;
  // Applies `set` (null: no objects) to the selection in `mode`.
  virtual HRESULT UpdateSelection(IUnknown* environment, IPropertyObjectSet* set, int32_t mode, uint32_t reserved1,
                                  uint32_t reserved2) = 0;
  // Applies the candidates that `filter` accepts to the selection in `mode`.
  virtual HRESULT UpdateSelectionByFilter(IUnknown* environment, IObjectFilter* filter, int32_t mode,
                                          uint32_t reserved1, uint32_t reserved2) = 0;
  // Keeps the selection in `target` from now on (null: in a set of the
  // source's own); the current selection moves over.
  virtual HRESULT SetSelectionTarget(IPropertyObjectSet* target) = 0;
  // The objects a filter-based change may pick are those `filter` accepts
  // (null: every candidate).
  virtual HRESULT SetObjectFilter(IObjectFilter* filter) = 0;

  // The names the view commands use for the same operations.
  HRESULT SetSelection(IUnknown* environment, IPropertyObjectSet* set, int32_t mode, uint32_t reserved1,
                       uint32_t reserved2) {
    return UpdateSelection(environment, set, mode, reserved1, reserved2);
  }
  HRESULT SelectByFilter(IUnknown* environment, IObjectFilter* filter, int32_t mode, uint32_t reserved1,
                         uint32_t reserved2) {
    return UpdateSelectionByFilter(environment, filter, mode, reserved1, reserved2);
  }
};
KV_DEFINE_IID(IPropertyObjectSelectionSource, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10a3");

// The selection source of a file object. The candidates of a filter-based
// change are the objects the file owns, at any depth, in member order (the
// file itself is not one of them). Selection changes post to the set's
// listeners and record no undo: picking objects changes no data.
class TKorvelToolsFileSelectionSource : public IPropertyObjectSelectionSource {
 public:
  TKorvelToolsFileSelectionSource() = default;
  virtual ~TKorvelToolsFileSelectionSource() = default;

  // Binds the source to its file object (held without a reference: the
  // file object is the one deriving from this base, or outlives it).
  HRESULT InitFile(IPropertyObject* file);
  IPropertyObject* GetFile() const { return file_; }

  HRESULT GetSelection(IPropertyObjectSet** out) override;
  HRESULT UpdateSelection(IUnknown* environment, IPropertyObjectSet* set, int32_t mode, uint32_t reserved1,
                          uint32_t reserved2) override;
  HRESULT UpdateSelectionByFilter(IUnknown* environment, IObjectFilter* filter, int32_t mode, uint32_t reserved1,
                                  uint32_t reserved2) override;
  HRESULT SetSelectionTarget(IPropertyObjectSet* target) override;
  HRESULT SetObjectFilter(IObjectFilter* filter) override;

 private:
  HRESULT Selection(IPropertyObjectSet** out);
  HRESULT Apply(const std::vector<ComPtr<IPropertyObject>>& objects, int32_t mode);

  IPropertyObject* file_ = nullptr;
  ComPtr<IPropertyObjectSet> selection_;
  ComPtr<IObjectFilter> view_filter_;
};
