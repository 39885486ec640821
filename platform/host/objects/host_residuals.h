// The residual store of a GPS observation: the carrier-phase residuals of
// its processing, one record per epoch, as the processing engine hands
// them over. The records are kept in the observation's property 120
// ("Residuals", one text element per epoch, the record in base64), so they
// are saved and read back with the job and copied with the observation;
// records are added directly, neither recorded by the undo nor posted (the
// processing run's undo action restores them). Emptying the store
// (RemoveAll) inside an execution context is a change like any other of
// that context: recorded for its undo step (the vector quality agent's
// clearing undoes with the user's change that caused it) and raised as the
// observation's event 120. The same face answers IAuxiliaryState, so that
// a snapshot of the observation (save_to_stream) holds the records; putting
// one back replaces them directly, as the snapshot's own undo restores them.
#pragma once

#include "platform/framework/object_stream.h"
#include "platform/framework/property_object.h"

struct IResidualStore : IUnknown {
  virtual HRESULT GetEpochCount(uint32_t* count) = 0;
  // One epoch record: i32 whole seconds, i32 milliseconds, u8 first-kind
  // count, u8 second-kind count, 10 bytes of zero, then the entries (8
  // bytes each, first kind first). A length other than 20 + 8 × (both
  // counts) is refused (E_INVALIDARG).
  virtual HRESULT AddEpoch(const uint8_t* record, uint32_t length) = 0;
  // Empties the store; undone with the current context's step.
  virtual HRESULT RemoveAll() = 0;
};
KV_DEFINE_IID(IResidualStore, "e9be31a3-a70d-4eff-800d-332d0a8c32c4");

inline constexpr int32_t kPropResiduals = 120;
inline constexpr uint32_t kResidualEpochHeadBytes = 20;
inline constexpr uint32_t kResidualEntryBytes = 8;

// The face of an observation (a tear-off keeping it alive).
HRESULT CreateResidualStoreFace(IPropertyObject* observation, REFIID iid, void** out);
