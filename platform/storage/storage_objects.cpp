// The storage, stream and enumerator objects over one open compound file.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/com/memory.h"
#include "platform/com/stream_bytes.h"
#include "platform/storage/compound_file_on_disk.h"
#include "platform/storage/compound_file_reader.h"
#include "platform/storage/image_storage.h"
#include "platform/storage/storage.h"

namespace kv::storage {
namespace {

constexpr DWORD kAccessBits = 0x3;
constexpr DWORD kShareBits = 0x70;
constexpr DWORD kKnownRootBits = kAccessBits | kShareBits | STGM_CREATE | STGM_TRANSACTED | STGM_KV_OWNER_ONLY |
                                 STGM_KV_KEPT_ON_STOP | 0x100000 /* no scratch */ | 0x200000 /* no snapshot */;

bool CanWrite(DWORD mode) { return (mode & kAccessBits) != STGM_READ; }

HRESULT CheckRootMode(DWORD mode) {
  if ((mode & ~kKnownRootBits) != 0 || (mode & kAccessBits) == 3 || (mode & kShareBits) > STGM_SHARE_DENY_NONE)
    return STG_E_INVALIDFLAG;
  return S_OK;
}

// Elements inside a file are always opened exclusively, and never wider
// than their storage allows.
HRESULT CheckElementMode(DWORD mode, DWORD parent_mode, bool allow_create) {
  DWORD known = kAccessBits | kShareBits | STGM_TRANSACTED | (allow_create ? STGM_CREATE : 0);
  if ((mode & ~known) != 0 || (mode & kAccessBits) == 3) return STG_E_INVALIDFLAG;
  if ((mode & kShareBits) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  if (CanWrite(mode) && !CanWrite(parent_mode)) return STG_E_ACCESSDENIED;
  return S_OK;
}

// A file image held in memory, for storages that no file on disk backs.
class ImageSource final : public ByteSource {
 public:
  ImageSource(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  HRESULT ReadAt(uint64_t offset, void* data, size_t size) override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) return STG_E_READFAULT;
    std::memcpy(data, bytes_.data() + offset, size);
    return S_OK;
  }
  uint64_t Size() override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// One open file: what it held at the last commit, what it holds now, and
// the file on disk. Both trees name where their streams lie in the file;
// only streams changed since the last commit hold their bytes in memory.
// Every element opened from it shares this.
struct Document {
  std::mutex mutex;
  DiskFile disk;
  std::unique_ptr<ImageSource> image;  // instead of the file, for an image in memory
  ElementPtr committed;
  ElementPtr working;
  uint64_t generation = 0;  // bumped by Revert and close: older handles are stale
  bool closed = false;
  DWORD mode = 0;

  ByteSource& source() { return image ? static_cast<ByteSource&>(*image) : disk; }
};
using DocumentPtr = std::shared_ptr<Document>;

HRESULT FillStat(const Element& e, const std::u16string& name, DWORD mode, DWORD flag, STATSTG* stat) {
  if (!stat) return STG_E_INVALIDPOINTER;
  *stat = STATSTG{};
  if (flag != STATFLAG_NONAME) {
    size_t bytes = (name.size() + 1) * sizeof(char16_t);
    auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc(bytes));
    if (!text) return STG_E_INSUFFICIENTMEMORY;
    std::memcpy(text, name.c_str(), bytes);
    stat->pwcsName = text;
  }
  stat->type = e.is_storage ? STGTY_STORAGE : STGTY_STREAM;
  stat->cbSize = e.is_storage ? 0 : e.Size();
  stat->grfMode = mode;
  stat->clsid = e.clsid;
  return S_OK;
}

template <class... Interfaces>
class RefCounted : public Interfaces... {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

class StreamObject final : public RefCounted<IStream> {
 public:
  StreamObject(DocumentPtr doc, ElementPtr element, DWORD mode)
      : doc_(std::move(doc)), element_(std::move(element)), mode_(mode), generation_(doc_->generation) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_OF(ISequentialStream) || riid == IID_IStream) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    std::lock_guard lock(doc_->mutex);
    if (read) *read = 0;
    if (Stale()) return STG_E_REVERTED;
    if (!data && size) return STG_E_INVALIDPOINTER;
    size_t got = 0;
    HRESULT hr = ReadElementBytes(doc_->source(), *element_, pos_, data, size, &got);
    if (FAILED(hr)) return hr;
    pos_ += got;
    if (read) *read = static_cast<ULONG>(got);
    return got == size ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    std::lock_guard lock(doc_->mutex);
    if (written) *written = 0;
    if (Stale()) return STG_E_REVERTED;
    if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
    HRESULT hr = LoadElementBytes(doc_->source(), *element_);
    if (FAILED(hr)) return hr;
    return kv::WriteStreamBytes(element_->bytes, pos_, data, size, written);
  }

  HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override {
    std::lock_guard lock(doc_->mutex);
    if (Stale()) return STG_E_REVERTED;
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<int64_t>(pos_); break;
      case STREAM_SEEK_END: base = static_cast<int64_t>(element_->Size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    if ((move < 0 && base + move < 0) || (move > 0 && base > INT64_MAX - move)) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<size_t>(base + move);
    if (new_position) *new_position = pos_;
    return S_OK;
  }

  HRESULT SetSize(uint64_t size) override {
    std::lock_guard lock(doc_->mutex);
    if (Stale()) return STG_E_REVERTED;
    if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
    HRESULT hr = LoadElementBytes(doc_->source(), *element_);
    if (FAILED(hr)) return hr;
    return kv::ResizeStreamBytes(element_->bytes, size);
  }

  // A stream's bytes are part of its storage's pending state already.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }

  HRESULT Stat(STATSTG* stat, DWORD flag) override {
    std::lock_guard lock(doc_->mutex);
    if (Stale()) return STG_E_REVERTED;
    return FillStat(*element_, element_->name, mode_, flag, stat);
  }

 private:
  bool Stale() const { return doc_->closed || generation_ != doc_->generation || element_->destroyed; }

  DocumentPtr doc_;
  ElementPtr element_;
  DWORD mode_;
  uint64_t generation_;
  size_t pos_ = 0;
};

struct EnumEntry {
  std::u16string name;
  Element summary;  // type, size and class only, no bytes
};

class EnumObject final : public RefCounted<IEnumSTATSTG> {
 public:
  explicit EnumObject(std::shared_ptr<const std::vector<EnumEntry>> entries) : entries_(std::move(entries)) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_OF(IEnumSTATSTG)) {
      *ppv = static_cast<IEnumSTATSTG*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT Next(ULONG count, STATSTG* items, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!items && count) return STG_E_INVALIDPOINTER;
    ULONG n = 0;
    for (; n < count && next_ < entries_->size(); ++n, ++next_) {
      const EnumEntry& e = (*entries_)[next_];
      HRESULT hr = FillStat(e.summary, e.name, 0, STATFLAG_DEFAULT, &items[n]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < n; ++i) CoTaskMemFree(items[i].pwcsName);
        return hr;
      }
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    size_t left = entries_->size() - next_;
    next_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    auto* copy = new (std::nothrow) EnumObject(entries_);
    if (!copy) return E_OUTOFMEMORY;
    copy->next_ = next_;
    *out = copy;
    return S_OK;
  }

 private:
  std::shared_ptr<const std::vector<EnumEntry>> entries_;
  size_t next_ = 0;
};

class StorageObject final : public RefCounted<IStorage> {
 public:
  StorageObject(DocumentPtr doc, ElementPtr element, DWORD mode, bool is_root)
      : doc_(std::move(doc)), element_(std::move(element)), mode_(mode), is_root_(is_root),
        generation_(doc_->generation) {}

  ~StorageObject() override {
    if (!is_root_) return;
    // Releasing the root without a commit drops what it held pending.
    std::lock_guard lock(doc_->mutex);
    doc_->closed = true;
    doc_->disk.Close();
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_OF(IStorage)) {
      *ppv = static_cast<IStorage*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** out) override {
    std::lock_guard lock(doc_->mutex);
    ElementPtr e;
    HRESULT hr = MakeChild(name, mode, false, out, &e);
    if (FAILED(hr)) return hr;
    *out = new StreamObject(doc_, std::move(e), mode);
    return S_OK;
  }

  HRESULT OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** out) override {
    std::lock_guard lock(doc_->mutex);
    ElementPtr e;
    HRESULT hr = FindExisting(name, mode, false, out, &e);
    if (FAILED(hr)) return hr;
    *out = new StreamObject(doc_, std::move(e), mode);
    return S_OK;
  }

  HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** out) override {
    std::lock_guard lock(doc_->mutex);
    ElementPtr e;
    HRESULT hr = MakeChild(name, mode, true, out, &e);
    if (FAILED(hr)) return hr;
    *out = new StorageObject(doc_, std::move(e), mode, false);
    return S_OK;
  }

  HRESULT OpenStorage(const OLECHAR* name, IStorage*, DWORD mode, SNB, DWORD, IStorage** out) override {
    std::lock_guard lock(doc_->mutex);
    ElementPtr e;
    HRESULT hr = FindExisting(name, mode, true, out, &e);
    if (FAILED(hr)) return hr;
    *out = new StorageObject(doc_, std::move(e), mode, false);
    return S_OK;
  }

  HRESULT Commit(DWORD) override {
    std::lock_guard lock(doc_->mutex);
    if (Stale()) return STG_E_REVERTED;
    if (!is_root_) return S_OK;
    if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
    if (doc_->image) return STG_E_ACCESSDENIED;
    try {
      // Once published, every stream is read from the new file again and
      // the copies of the changed ones leave memory.
      ElementPtr written;
      HRESULT hr = doc_->disk.Publish(*doc_->working, &written);
      if (FAILED(hr)) return hr;
      RebindToFile(*doc_->working, *written);
      doc_->committed = CloneTree(*doc_->working);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  HRESULT Revert() override {
    std::lock_guard lock(doc_->mutex);
    if (Stale()) return STG_E_REVERTED;
    if (!is_root_) return S_OK;
    try {
      doc_->working = CloneTree(*doc_->committed);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    element_ = doc_->working;
    generation_ = ++doc_->generation;
    return S_OK;
  }

  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override {
    std::lock_guard lock(doc_->mutex);
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (Stale()) return STG_E_REVERTED;
    try {
      auto entries = std::make_shared<std::vector<EnumEntry>>();
      for (const auto& c : element_->children) {
        EnumEntry entry;
        entry.name = c->name;
        entry.summary.is_storage = c->is_storage;
        entry.summary.clsid = c->clsid;
        entry.summary.in_memory = false;
        entry.summary.stored_size = c->Size();
        entries->push_back(std::move(entry));
      }
      *out = new EnumObject(std::move(entries));
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  HRESULT DestroyElement(const OLECHAR* name) override {
    std::lock_guard lock(doc_->mutex);
    if (Stale()) return STG_E_REVERTED;
    if (!name) return STG_E_INVALIDPOINTER;
    if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
    auto& kids = element_->children;
    for (auto it = kids.begin(); it != kids.end(); ++it) {
      if (SameElementName((*it)->name, name)) {
        MarkDestroyed(**it);
        kids.erase(it);
        return S_OK;
      }
    }
    return STG_E_FILENOTFOUND;
  }

  HRESULT Stat(STATSTG* stat, DWORD flag) override {
    std::lock_guard lock(doc_->mutex);
    if (Stale()) return STG_E_REVERTED;
    // The root's name is the file's path, as the system gives it.
    std::u16string name = is_root_ ? FileNameToUtf16(doc_->disk.path()) : element_->name;
    return FillStat(*element_, name, mode_, flag, stat);
  }

 private:
  bool Stale() const { return doc_->closed || generation_ != doc_->generation || element_->destroyed; }

  template <class Out>
  HRESULT MakeChild(const OLECHAR* name, DWORD mode, bool storage, Out** out, ElementPtr* made) {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (Stale()) return STG_E_REVERTED;
    if (!name) return STG_E_INVALIDNAME;
    std::u16string_view text(name);
    if (!IsValidElementName(text)) return STG_E_INVALIDNAME;
    HRESULT hr = CheckElementMode(mode, mode_, true);
    if (FAILED(hr)) return hr;
    if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
    auto& kids = element_->children;
    for (auto it = kids.begin(); it != kids.end(); ++it) {
      if (!SameElementName((*it)->name, text)) continue;
      if ((mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
      MarkDestroyed(**it);
      kids.erase(it);
      break;
    }
    try {
      auto e = std::make_shared<Element>();
      e->is_storage = storage;
      e->name = std::u16string(text);
      kids.push_back(e);
      *made = std::move(e);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

  template <class Out>
  HRESULT FindExisting(const OLECHAR* name, DWORD mode, bool storage, Out** out, ElementPtr* found) {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (Stale()) return STG_E_REVERTED;
    if (!name) return STG_E_INVALIDNAME;
    HRESULT hr = CheckElementMode(mode, mode_, false);
    if (FAILED(hr)) return hr;
    ElementPtr e = FindChild(*element_, name);
    if (!e || e->is_storage != storage) return STG_E_FILENOTFOUND;
    *found = std::move(e);
    return S_OK;
  }

  DocumentPtr doc_;
  ElementPtr element_;
  DWORD mode_;
  bool is_root_;
  uint64_t generation_;
};

HRESULT OpenRootStorage(std::shared_ptr<Document> doc, IStorage** out) {
  auto* root = new (std::nothrow) StorageObject(doc, doc->working, doc->mode, true);
  if (!root) return E_OUTOFMEMORY;
  *out = root;
  return S_OK;
}

HRESULT OpenStorageOnFile(const OLECHAR* name, DWORD mode, bool create, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  HRESULT hr = CheckRootMode(mode);
  if (FAILED(hr)) return hr;
  try {
    auto doc = std::make_shared<Document>();
    doc->mode = mode;
    // The name's bytes, whether they are UTF-8 or not: the file is the one
    // the caller named.
    std::string path = name ? FileNameToUtf8(name) : std::string();
    if (create) {
      if (name && path.empty()) return STG_E_INVALIDNAME;
      hr = doc->disk.PrepareNew(path, mode);
      if (FAILED(hr)) return hr;
      doc->committed = NewStorageElement();
    } else {
      if (mode & STGM_CREATE) return STG_E_INVALIDFLAG;
      if (path.empty()) return STG_E_INVALIDNAME;
      hr = doc->disk.OpenExisting(path, mode);
      if (FAILED(hr)) return hr;
      hr = ReadCompoundFile(doc->disk, &doc->committed);
      if (FAILED(hr)) return hr;
    }
    doc->working = CloneTree(*doc->committed);
    return OpenRootStorage(std::move(doc), out);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

}  // namespace

HRESULT OpenReadOnlyStorageOnImage(const uint8_t* data, size_t size, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  try {
    auto doc = std::make_shared<Document>();
    doc->mode = STGM_READ | STGM_SHARE_EXCLUSIVE;
    doc->image = std::make_unique<ImageSource>(data, size);
    HRESULT hr = ReadCompoundFile(*doc->image, &doc->committed);
    if (FAILED(hr)) return hr;
    doc->working = CloneTree(*doc->committed);
    return OpenRootStorage(std::move(doc), out);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

}  // namespace kv::storage

HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                       IStorage** out) {
  if (priority || exclude || reserved) {
    if (out) *out = nullptr;
    return STG_E_INVALIDPARAMETER;
  }
  return kv::storage::OpenStorageOnFile(name, mode, false, out);
}

HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out) {
  if (reserved) {
    if (out) *out = nullptr;
    return STG_E_INVALIDPARAMETER;
  }
  return kv::storage::OpenStorageOnFile(name, mode, true, out);
}
