#include "platform/storage/storage_tree.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv::storage {

ElementPtr CloneTree(const Element& e) {
  auto copy = std::make_shared<Element>();
  copy->is_storage = e.is_storage;
  copy->name = e.name;
  copy->clsid = e.clsid;
  copy->in_memory = e.in_memory;
  copy->bytes = e.bytes;
  copy->extents = e.extents;
  copy->stored_size = e.stored_size;
  copy->children.reserve(e.children.size());
  for (const auto& c : e.children) copy->children.push_back(CloneTree(*c));
  return copy;
}

void MarkDestroyed(Element& e) {
  e.destroyed = true;
  for (auto& c : e.children) MarkDestroyed(*c);
}

HRESULT ReadElementBytes(ByteSource& source, const Element& stream, uint64_t pos, void* data, size_t size,
                         size_t* read) {
  *read = 0;
  const uint64_t total = stream.Size();
  if (pos >= total || size == 0) return S_OK;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, total - pos));
  if (stream.in_memory) {
    std::memcpy(data, stream.bytes.data() + pos, n);
    *read = n;
    return S_OK;
  }
  auto* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  uint64_t start = 0;  // of the current extent, within the stream
  for (const Extent& x : stream.extents) {
    if (done == n) break;
    const uint64_t at = pos + done;
    if (at < start + x.length) {
      const uint64_t skip = at - start;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(x.length - skip, n - done));
      HRESULT hr = source.ReadAt(x.offset + skip, out + done, take);
      if (FAILED(hr)) return hr;
      done += take;
    }
    start += x.length;
  }
  if (done != n) return STG_E_READFAULT;
  *read = n;
  return S_OK;
}

HRESULT LoadElementBytes(ByteSource& source, Element& stream) {
  if (stream.in_memory) return S_OK;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(stream.stored_size));
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  size_t read = 0;
  HRESULT hr = ReadElementBytes(source, stream, 0, bytes.data(), bytes.size(), &read);
  if (FAILED(hr)) return hr;
  stream.bytes = std::move(bytes);
  stream.in_memory = true;
  stream.extents = std::vector<Extent>();
  stream.stored_size = 0;
  return S_OK;
}

bool SameShape(const Element& tree, const Element& written) {
  if (tree.is_storage != written.is_storage) return false;
  if (!tree.is_storage) return tree.Size() == written.Size();
  if (!(tree.clsid == written.clsid) || tree.children.size() != written.children.size()) return false;
  for (const auto& c : tree.children) {
    ElementPtr w = FindChild(written, c->name);
    if (!w || !SameShape(*c, *w)) return false;
  }
  return true;
}

void RebindToFile(Element& tree, Element& written) {
  if (!tree.is_storage) {
    tree.in_memory = false;
    tree.extents = std::move(written.extents);
    tree.stored_size = written.stored_size;
    tree.bytes = std::vector<uint8_t>();
    return;
  }
  for (auto& c : tree.children)
    if (ElementPtr w = FindChild(written, c->name)) RebindToFile(*c, *w);
}

namespace {
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}
}  // namespace

bool SameElementName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool IsValidElementName(std::u16string_view name) {
  if (name.empty() || name.size() > 31) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
  return true;
}

ElementPtr FindChild(const Element& storage, std::u16string_view name) {
  for (const auto& c : storage.children)
    if (SameElementName(c->name, name)) return c;
  return nullptr;
}

}  // namespace kv::storage
