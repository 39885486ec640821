#include "platform/storage/compound_file_writer.h"

#include <gsf/gsf.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/memory.h"

namespace kv::storage {
namespace {

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

template <class T>
struct GObjectRef {
  T* p = nullptr;
  explicit GObjectRef(T* q) : p(q) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
};

void GuidToFileBytes(const GUID& g, uint8_t b[16]) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
  b[4] = static_cast<uint8_t>(g.Data2);
  b[5] = static_cast<uint8_t>(g.Data2 >> 8);
  b[6] = static_cast<uint8_t>(g.Data3);
  b[7] = static_cast<uint8_t>(g.Data3 >> 8);
  std::memcpy(b + 8, g.Data4, 8);
}

HRESULT CopyStream(GsfOutput* out, const Element& stream, ByteSource& source) {
  if (stream.in_memory)
    return stream.bytes.empty() || gsf_output_write(out, stream.bytes.size(), stream.bytes.data())
               ? S_OK
               : STG_E_WRITEFAULT;
  std::vector<uint8_t> piece(std::min<uint64_t>(stream.stored_size, 1u << 20));
  for (uint64_t at = 0; at < stream.stored_size;) {
    size_t read = 0;
    HRESULT hr = ReadElementBytes(source, stream, at, piece.data(), piece.size(), &read);
    if (FAILED(hr)) return hr;
    if (read == 0) return STG_E_READFAULT;
    if (!gsf_output_write(out, read, piece.data())) return STG_E_WRITEFAULT;
    at += read;
  }
  return S_OK;
}

HRESULT WriteChildren(GsfOutfile* out, const Element& storage, ByteSource& source) {
  for (const auto& c : storage.children) {
    std::string name = Utf16ToUtf8(c->name);
    GObjectRef<GsfOutput> child(gsf_outfile_new_child(out, name.c_str(), c->is_storage));
    if (!child.p) return STG_E_WRITEFAULT;
    HRESULT hr = S_OK;
    if (c->is_storage) {
      uint8_t id[16];
      GuidToFileBytes(c->clsid, id);
      gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(child.p), id);
      hr = WriteChildren(GSF_OUTFILE(child.p), *c, source);
    } else {
      hr = CopyStream(child.p, *c, source);
    }
    if (!gsf_output_close(child.p) && SUCCEEDED(hr)) hr = STG_E_WRITEFAULT;
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT WriteCompoundFile(const Element& root, ByteSource& source, FILE* file) {
  InitLibrary();
  GObjectRef<GsfOutput> sink(gsf_output_stdio_new_FILE("", file, TRUE));
  if (!sink.p) return STG_E_WRITEFAULT;
  GObjectRef<GsfOutfile> out(gsf_outfile_msole_new(sink.p));
  if (!out.p) return STG_E_WRITEFAULT;
  uint8_t id[16];
  GuidToFileBytes(root.clsid, id);
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out.p), id);
  HRESULT hr = WriteChildren(out.p, root, source);
  // Closing the compound file writes its tables and closes the sink too.
  if (!gsf_output_close(GSF_OUTPUT(out.p)) && SUCCEEDED(hr)) hr = STG_E_WRITEFAULT;
  return hr;
}

}  // namespace kv::storage
