// One object into a stream and back: a snapshot of a property object's
// values, plain references and auxiliary state, kept (in memory) so that
// the object can be put back as it was. The values use the object
// storage's compact class-stream layout (objstore/FORMAT.md, "One-object
// snapshots"); references name their objects by process-local tokens, so a
// snapshot is for this process only and never for a file.
#pragma once

#include "platform/com/stream.h"
#include "platform/framework/property_object.h"

// State an object keeps besides its properties, as a list of byte records
// (a GPS observation's residual epochs), which the framework's undo does
// not record: whoever changes it takes a snapshot first. Slots in this
// order; the first is the count, the third removes everything.
struct IAuxiliaryState : IUnknown {
  virtual HRESULT GetItemCount(uint32_t* count) = 0;
  // Appends one record; the object may refuse one it cannot hold.
  virtual HRESULT AddItem(const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT RemoveAllItems() = 0;
  // Record `index`: length gets its size, and the bytes go into buffer
  // when capacity holds them (S_OK), else nothing is copied (S_FALSE; a
  // null buffer asks for the size). E_INVALIDARG past the end.
  virtual HRESULT GetItem(uint32_t index, uint8_t* buffer, uint32_t capacity, uint32_t* length) = 0;
};
KV_DEFINE_IID(IAuxiliaryState, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10b0");

// A value property holding what the object's auxiliary state is (so that
// it is stored with the job): snapshots leave it to the auxiliary state.
inline constexpr uint32_t kPropFlagAuxiliaryState = 0x00800000;

// A snapshot names an object that no longer exists.
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = MakeHResult(0x800401FDu);

// Writes the object at the stream's position: its values, empty ones too
// (computed ones and sets left out, and the owner, which only the
// framework's own undo changes), its plain references and, when it answers
// IAuxiliaryState, that state. `main` (a stream shared by many snapshots)
// is not used by this build: it must be null (E_NOTIMPL otherwise); the
// flag and `reserved` are kept for the callers' argument lists.
HRESULT save_to_stream(IPropertyObject* object, IStream* main, BOOL flag, IStream* stream, uint32_t reserved);

// Puts the object back as the snapshot at the stream's position says:
// each value or reference that differs is written through the current
// context with the current notice flag, so the change is recorded and
// heard like any other; one equal to the current one writes nothing. The
// auxiliary state is replaced when it differs. A snapshot of another class
// or a damaged one answers STG_E_DOCFILECORRUPT before anything is
// written; a snapshot naming an object gone since answers
// CO_E_OBJNOTCONNECTED; a refused write answers the refusal. Either way
// what was written before stays. Lists are written element by element:
// elements without value at a list's end are no part of it, and one in
// the middle that the object cannot take back that way (writing none
// empties a host list from there on) ends the load with a failure
// (E_NOTIMPL, or the object's refusal), never with a shorter list.
HRESULT load_from_stream(IPropertyObject* object, IStream* main, IStream* stream, BOOL flag);
