/*
 * Converts between compound file images and the in-memory Element tree by way of libgsf. Reading
 * checks the signature, opens the image and copies storages and streams recursively into a new
 * tree, with one byte budget shared by the whole walk. Writing goes through the tree in the same
 * depth-first way and closes each child once it is filled. Both entry points initialize the
 * library first and turn its failures into storage error codes.
 */
#include "platform/storage/compound_file_format.h"

#include <gsf/gsf-infile-impl.h>
#include <gsf/gsf.h>

#include <cstring>
#include <mutex>
#include <new>

#include "platform/com/memory.h"
#include "platform/storage/storage.h"

namespace kv::storage {
namespace {

// libgsf reports what it finds wrong in a damaged file through GLib's log;
// this layer answers a damaged file with an error code instead, so its
// messages are dropped.
void DropLibraryMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // The fatal and recursion flags are included because GLib passes a message only to a handler
    // whose mask covers its flags as well as its level.
    auto all = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    g_log_set_handler("libgsf:msole", all, DropLibraryMessage, nullptr);
  });
}

template <class T>
struct GObjectRef {
  T* p = nullptr;
  // Takes over the caller's reference without adding one; null is allowed and is not released.
  explicit GObjectRef(T* q) : p(q) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
};

// The first three fields are stored low byte first and the last eight bytes as they stand: 01 02
// 03 04 gives Data1 0x04030201. Widening to uint32_t keeps the shift by 24 out of an int's sign
// bit.
GUID GuidFromFileBytes(const uint8_t b[16]) {
  GUID g;
  g.Data1 = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  g.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  g.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

// The inverse of GuidFromFileBytes: a Data2 of 0x1234 is stored as 34 12.
void GuidToFileBytes(const GUID& g, uint8_t b[16]) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
  b[4] = static_cast<uint8_t>(g.Data2);
  b[5] = static_cast<uint8_t>(g.Data2 >> 8);
  b[6] = static_cast<uint8_t>(g.Data3);
  b[7] = static_cast<uint8_t>(g.Data3 >> 8);
  std::memcpy(b + 8, g.Data4, 8);
}

// Bounds the recursion, and so the stack, for deeply nested storages. The root is depth 0, so
// depth 256 is still read and 257 is refused.
constexpr int kMaxDepth = 256;

// Passed by reference through the recursion, so all streams of the tree draw on the same amount.
struct ReadBudget {
  uint64_t bytes_left;
};

HRESULT ReadStorage(GsfInfile* dir, Element& into, ReadBudget& budget, int depth) {
  if (depth > kMaxDepth) return STG_E_DOCFILECORRUPT;
  uint8_t id[16];
  if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(dir), id)) into.clsid = GuidFromFileBytes(id);
  int count = gsf_infile_num_children(dir);
  for (int i = 0; i < count; ++i) {
    const char* name = gsf_infile_name_by_index(dir, i);
    // The class's own lookup, not gsf_infile_child_by_index: that wrapper
    // logs every damaged child on GLib's default domain.
    GError* err = nullptr;
    GObjectRef<GsfInput> child(GSF_INFILE_CLASS(G_OBJECT_GET_CLASS(dir))->child_by_index(dir, i, &err));
    if (err) g_error_free(err);
    if (!child.p || !name) return STG_E_DOCFILECORRUPT;
    auto e = std::make_shared<Element>();
    e->name = Utf8ToUtf16(name);
    // A stream may also be a GsfInfile here, but its child count is -1. Testing for >= 0 keeps an
    // empty storage, with 0 children, a storage.
    if (GSF_IS_INFILE(child.p) && gsf_infile_num_children(GSF_INFILE(child.p)) >= 0) {
      e->is_storage = true;
      HRESULT hr = ReadStorage(GSF_INFILE(child.p), *e, budget, depth + 1);
      if (FAILED(hr)) return hr;
    } else {
      gsf_off_t size = gsf_input_size(child.p);
      // Checked before the resize, so a false size in a damaged file cannot cause a huge
      // allocation. With a 4096-byte image, a stream of 3000 leaves 1096, and a following one of
      // 2000 is refused.
      if (size < 0 || static_cast<uint64_t>(size) > budget.bytes_left) return STG_E_DOCFILECORRUPT;
      budget.bytes_left -= static_cast<uint64_t>(size);
      e->bytes.resize(static_cast<size_t>(size));
      if (size > 0 && !gsf_input_read(child.p, static_cast<size_t>(size), e->bytes.data()))
        return STG_E_DOCFILECORRUPT;
    }
    into.children.push_back(std::move(e));
  }
  return S_OK;
}

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

HRESULT ReadCompoundFile(const uint8_t* data, size_t size, ElementPtr* root) {
  // The size is tested first so that the comparison never reads past a short buffer.
  if (size < 512 || std::memcmp(data, kSignature, sizeof kSignature) != 0) return STG_E_FILEALREADYEXISTS;
  InitLibrary();
  try {
    // FALSE leaves the buffer with the caller, and it must stay valid during this call only: the
    // tree gets its own copies of the bytes.
    GObjectRef<GsfInput> input(gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE));
    GError* err = nullptr;
    GObjectRef<GsfInfile> file(gsf_infile_msole_new(input.p, &err));
    if (err) g_error_free(err);
    if (!file.p) return STG_E_DOCFILECORRUPT;
    // Built apart from *root, which is set only after the whole image has been read; a failure
    // leaves it untouched.
    auto tree = NewStorageElement();
    ReadBudget budget{size};
    HRESULT hr = ReadStorage(file.p, *tree, budget, 0);
    if (FAILED(hr)) return hr;
    *root = std::move(tree);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

namespace {

bool WriteChildren(GsfOutfile* out, const Element& storage) {
  for (const auto& c : storage.children) {
    std::string name = Utf16ToUtf8(c->name);
    GObjectRef<GsfOutput> child(gsf_outfile_new_child(out, name.c_str(), c->is_storage));
    if (!child.p) return false;
    bool ok = true;
    if (c->is_storage) {
      uint8_t id[16];
      GuidToFileBytes(c->clsid, id);
      gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(child.p), id);
      ok = WriteChildren(GSF_OUTFILE(child.p), *c);
    } else if (!c->bytes.empty()) {
      ok = gsf_output_write(child.p, c->bytes.size(), c->bytes.data());
    }
    // Closed even after a failed write, and a failure to close counts as a failure of the child.
    if (!gsf_output_close(child.p)) ok = false;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

HRESULT WriteCompoundFile(const Element& root, FILE* file) {
  InitLibrary();
  // TRUE keeps the FILE open when the sink is closed, so closing it remains the caller's task.
  GObjectRef<GsfOutput> sink(gsf_output_stdio_new_FILE("", file, TRUE));
  if (!sink.p) return STG_E_WRITEFAULT;
  GObjectRef<GsfOutfile> out(gsf_outfile_msole_new(sink.p));
  if (!out.p) return STG_E_WRITEFAULT;
  uint8_t id[16];
  GuidToFileBytes(root.clsid, id);
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out.p), id);
  // A failure here does not skip the close below, and whatever was written by then stays in the
  // file.
  bool ok = WriteChildren(out.p, root);
  // Closing the compound file writes its tables and closes the sink too.
  if (!gsf_output_close(GSF_OUTPUT(out.p))) ok = false;
  return ok ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace kv::storage
