// The in-memory form of a compound file: what is read from disk, edited
// through the storage interfaces and written back whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace kv::storage {

struct Element {
  bool is_storage = false;
  std::u16string name;
  CLSID clsid{};
  std::vector<uint8_t> bytes;  // streams only
  std::vector<std::shared_ptr<Element>> children;  // storages only, in file order
  bool destroyed = false;  // set when removed, so open handles to it fail
};

using ElementPtr = std::shared_ptr<Element>;

inline ElementPtr NewStorageElement() {
  auto e = std::make_shared<Element>();
  e->is_storage = true;
  return e;
}

ElementPtr CloneTree(const Element& e);
void MarkDestroyed(Element& e);

// Element names compare without regard to letter case, as the file format
// orders them.
bool SameElementName(std::u16string_view a, std::u16string_view b);
// 1..31 UTF-16 units, none of the characters the format reserves.
bool IsValidElementName(std::u16string_view name);
ElementPtr FindChild(const Element& storage, std::u16string_view name);

}  // namespace kv::storage
