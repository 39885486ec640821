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

// A listener of a selection source. Its five operations, in this order:
struct IPropertyObjectSelectionSink : IUnknown {
  // The source keeps its selection in another set now (SetSelectionTarget).
  virtual HRESULT OnSelectionTargetChange(IPropertyObjectSelectionSource* source) = 0;
  // The source's view filter changed (SetObjectFilter).
  virtual HRESULT OnObjectFilterChange(IPropertyObjectSelectionSource* source) = 0;
  // The source goes away with the sink still registered; no call follows.
  virtual HRESULT OnSourceClose(IPropertyObjectSelectionSource* source) = 0;
  // Before each selection change (UpdateSelection, UpdateSelectionByFilter,
  // SetSelectionTarget), whether or not it turns out to change a member.
  virtual HRESULT OnSelectionChanging(IPropertyObjectSelectionSource* source) = 0;
  // After that change, also when it failed half-way.
  virtual HRESULT OnSelectionChanged(IPropertyObjectSelectionSource* source) = 0;
};
KV_DEFINE_IID(IPropertyObjectSelectionSink, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10a5");

// Registration of sinks at a selection source (the same object; served
// through the environment as service IID_OF(IPropertyObjectSelectionSource)
// with this interface). Sinks are called in registration order and are not
// add-referenced: a sink unregisters before it goes. The answers of sinks
// are not looked at.
struct IPropertyObjectSelectionDisp : IUnknown {
  virtual HRESULT GetSinkCount(uint32_t* count) = 0;
  // E_POINTER for null; S_FALSE when the sink is registered already.
  virtual HRESULT RegisterSink(IPropertyObjectSelectionSink* sink) = 0;
  // S_FALSE when the sink was not registered.
  virtual HRESULT UnregisterSink(IPropertyObjectSelectionSink* sink) = 0;
};
KV_DEFINE_IID(IPropertyObjectSelectionDisp, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10a4");

// The selection source of a file object. The candidates of a filter-based
// change are the objects the file owns, at any depth, in member order (the
// file itself is not one of them). Selection changes post to the set's
// listeners and record no undo: picking objects changes no data.
// A class deriving from it lists both IPropertyObjectSelectionSource and
// IPropertyObjectSelectionDisp in its QueryInterface.
class TKorvelToolsFileSelectionSource : public IPropertyObjectSelectionSource, public IPropertyObjectSelectionDisp {
 public:
  TKorvelToolsFileSelectionSource() = default;
  // Sinks still registered hear OnSourceClose.
  virtual ~TKorvelToolsFileSelectionSource();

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

  HRESULT GetSinkCount(uint32_t* count) override;
  HRESULT RegisterSink(IPropertyObjectSelectionSink* sink) override;
  HRESULT UnregisterSink(IPropertyObjectSelectionSink* sink) override;

 private:
  // Calls operation `op` of every sink registered now and still when its
  // turn comes.
  void NotifySinks(HRESULT (IPropertyObjectSelectionSink::*op)(IPropertyObjectSelectionSource*));
  HRESULT Selection(IPropertyObjectSet** out);
  HRESULT Apply(const std::vector<ComPtr<IPropertyObject>>& objects, int32_t mode);

  IPropertyObject* file_ = nullptr;
  ComPtr<IPropertyObjectSet> selection_;
  ComPtr<IObjectFilter> view_filter_;
  std::vector<IPropertyObjectSelectionSink*> sinks_;
};
