#include "platform/storage/storage_tree.h"

namespace kv::storage {

ElementPtr CloneTree(const Element& e) {
  auto copy = std::make_shared<Element>();
  copy->is_storage = e.is_storage;
  copy->name = e.name;
  copy->clsid = e.clsid;
  copy->bytes = e.bytes;
  copy->children.reserve(e.children.size());
  for (const auto& c : e.children) copy->children.push_back(CloneTree(*c));
  return copy;
}

void MarkDestroyed(Element& e) {
  e.destroyed = true;
  for (auto& c : e.children) MarkDestroyed(*c);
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
