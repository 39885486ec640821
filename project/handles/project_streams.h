// The job file's two streams of the project maps.
//
// "Source Handles": groups of a 16-byte source id followed by 8-byte pairs
// (source handle, object handle), each group ended by 8 zero bytes, the
// stream by 16 zero bytes. "Changed Objects": entries of a 4-byte object
// handle and the 24-byte events mask, ended by handle 0. Little-endian; a
// source id in its stored byte form (guid_bytes.h).
//
// Writers stop at the first failed write and answer it. Readers apply every
// complete entry before a failure and answer the result of their last read:
// S_OK when the stream ended at its end marker. A short read or write is a
// failure (STG_E_READFAULT, STG_E_WRITEFAULT).
#pragma once

#include "platform/com/stream.h"
#include "platform/framework/commands/object_handles.h"
#include "project/handles/events_mask_map.h"
#include "project/handles/src_handle_map.h"

inline constexpr char16_t kSourceHandlesStream[] = u"Source Handles";
inline constexpr char16_t kChangedObjectsStream[] = u"Changed Objects";

// Source ids in stored byte order, handles ascending; only pairs whose object
// has a handle in `handles`. A GUID_NULL source id is not written (a reader
// would take it for the end and lose every later group), nor is a source
// handle 0 (it would end its group early).
HRESULT WriteSourceHandles(IStream* stream, const SrcHandle2ObjectMap& map, IObjectHandleMap* handles);
// Adds an entry for every source id read, and binds each pair whose object
// handle names an object, without an execution context.
HRESULT ReadSourceHandles(IStream* stream, SrcHandle2ObjectMap& map, IObjectHandleMap* handles);

// The masks of the objects that have a handle in `handles`, in map order.
HRESULT WriteChangedObjects(IStream* stream, const ObjWithEventsMaskMap& map, IObjectHandleMap* handles);
// ORs every mask read into the object's mask, without an execution context;
// handles that name no object are skipped.
HRESULT ReadChangedObjects(IStream* stream, ObjWithEventsMaskMap& map, IObjectHandleMap* handles);
