/*
 * Saves and loads the two project maps as flat little-endian records. Objects are written as
 * handles from the handle map, and those without one are left out. Each writer closes its stream
 * with a zero record, which its reader takes as the regular end. The readers consume a record in
 * full even when its handle names no object, so the next one starts at the right byte.
 */
#include "project/handles/project_streams.h"

#include <array>

#include "project/handles/guid_bytes.h"

namespace {

// Exactly `size` bytes or a failure.
HRESULT WriteExactly(IStream* stream, const void* data, ULONG size) {
  // A stream may report success for fewer bytes than asked, so the count is checked as well as the
  // result.
  ULONG written = 0;
  HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

HRESULT ReadExactly(IStream* stream, void* data, ULONG size) {
  ULONG read = 0;
  HRESULT hr = stream->Read(data, size, &read);
  if (FAILED(hr)) return hr;
  return read == size ? S_OK : STG_E_READFAULT;
}

// Lowest byte first: 0x01020304 is stored as 04 03 02 01, whatever the machine's own order.
void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
  // The bytes are widened before the shift; as plain ints, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// The object's handle, 0 when it has none.
uint32_t HandleOf(IObjectHandleMap* handles, IPropertyObject* object) {
  uint32_t handle = 0;
  // Success codes other than S_OK also count as having no handle.
  if (object == nullptr || handles->GetHandleByObject(object, 0, 0, &handle) != S_OK) return 0;
  return handle;
}

ComPtr<IPropertyObject> ObjectOf(IObjectHandleMap* handles, uint32_t handle) {
  ComPtr<IPropertyObject> object;
  if (handles->GetObjectByHandle(handle, &object) != S_OK) object.Reset();
  return object;
}

}  // namespace

HRESULT WriteSourceHandles(IStream* stream, const SrcHandle2ObjectMap& map, IObjectHandleMap* handles) {
  if (stream == nullptr || handles == nullptr) return E_POINTER;
  // One source with one pair takes 16 + 8 + 8 bytes, and the end marker another 16, so 48 in all.
  // A source with nothing bound is still written, as an id and a group end, and the reader adds it
  // again.
  for (const auto& [source, bound] : map.GetSources()) {
    if (source == GUID_NULL) continue;
    const GuidBytes id = ToStoredBytes(source);
    HRESULT hr = WriteExactly(stream, id.data(), 16);
    if (FAILED(hr)) return hr;
    for (const auto& [source_handle, object] : bound) {
      const uint32_t object_handle = HandleOf(handles, object.Get());
      if (source_handle == 0 || object_handle == 0) continue;
      uint8_t pair[8];
      PutU32(pair, source_handle);
      PutU32(pair + 4, object_handle);
      hr = WriteExactly(stream, pair, 8);
      if (FAILED(hr)) return hr;
    }
    const uint8_t group_end[8] = {};
    hr = WriteExactly(stream, group_end, 8);
    if (FAILED(hr)) return hr;
  }
  const uint8_t stream_end[16] = {};
  return WriteExactly(stream, stream_end, 16);
}

HRESULT ReadSourceHandles(IStream* stream, SrcHandle2ObjectMap& map, IObjectHandleMap* handles) {
  if (stream == nullptr || handles == nullptr) return E_POINTER;
  for (;;) {
    GuidBytes id{};
    HRESULT hr = ReadExactly(stream, id.data(), 16);
    if (FAILED(hr)) return hr;
    const GUID source = FromStoredBytes(id);
    if (source == GUID_NULL) return S_OK;
    map.AddSource(source);
    for (;;) {
      uint8_t pair[8];
      hr = ReadExactly(stream, pair, 8);
      if (FAILED(hr)) return hr;
      const uint32_t source_handle = GetU32(pair);
      // The source handle alone ends the group; the other four bytes of the pair are not looked
      // at.
      if (source_handle == 0) break;
      if (ComPtr<IPropertyObject> object = ObjectOf(handles, GetU32(pair + 4)))
        map.Set(source, source_handle, object.Get(), nullptr);
    }
  }
}

HRESULT WriteChangedObjects(IStream* stream, const ObjWithEventsMaskMap& map, IObjectHandleMap* handles) {
  if (stream == nullptr || handles == nullptr) return E_POINTER;
  for (const auto& [object, mask] : map) {
    const uint32_t handle = HandleOf(handles, object);
    if (handle == 0) continue;
    // 4 bytes of handle and six 4-byte words make 28; word 5 lies at bytes 24 to 27.
    uint8_t entry[28];
    PutU32(entry, handle);
    for (int i = 0; i < 6; ++i) PutU32(entry + 4 + 4 * i, mask.Word(i));
    HRESULT hr = WriteExactly(stream, entry, sizeof entry);
    if (FAILED(hr)) return hr;
  }
  const uint8_t stream_end[4] = {};
  return WriteExactly(stream, stream_end, 4);
}

HRESULT ReadChangedObjects(IStream* stream, ObjWithEventsMaskMap& map, IObjectHandleMap* handles) {
  if (stream == nullptr || handles == nullptr) return E_POINTER;
  for (;;) {
    // The handle is read by itself because the end marker is just these 4 bytes; asking for 28 at
    // once would fail there.
    uint8_t handle_bytes[4];
    HRESULT hr = ReadExactly(stream, handle_bytes, 4);
    if (FAILED(hr)) return hr;
    const uint32_t handle = GetU32(handle_bytes);
    if (handle == 0) return S_OK;
    uint8_t words[24];
    hr = ReadExactly(stream, words, 24);
    if (FAILED(hr)) return hr;
    TEventsMask mask;
    for (int i = 0; i < 6; ++i) mask.SetWord(i, GetU32(words + 4 * i));
    // Without a context nothing is recorded for undo, but a mask that changes still sends its
    // event.
    if (ComPtr<IPropertyObject> object = ObjectOf(handles, handle)) map.Set(object.Get(), mask, nullptr, false);
  }
}
