// The in-memory form of an open compound file: a small tree of its
// storages and streams. A stream read from the file keeps only where its
// bytes lie there; its bytes come into memory when it is first changed, so
// an open file costs little more than its directory until it is edited.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace kv::storage {

// Where bytes can be read at an offset: the open file, or an image in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly `size` bytes at `offset`; STG_E_READFAULT when they are not there.
  virtual HRESULT ReadAt(uint64_t offset, void* data, size_t size) = 0;
  virtual uint64_t Size() = 0;
};

// A run of a stream's bytes in the file it was read from.
struct Extent {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct Element {
  bool is_storage = false;
  std::u16string name;
  CLSID clsid{};
  // A stream's content: `bytes` once it was written in this session (or made
  // here), else the runs of the file in `extents`, `stored_size` bytes in all.
  bool in_memory = true;
  std::vector<uint8_t> bytes;
  std::vector<Extent> extents;
  uint64_t stored_size = 0;
  std::vector<std::shared_ptr<Element>> children;  // storages only, in file order
  bool destroyed = false;  // set when removed, so open handles to it fail

  uint64_t Size() const { return in_memory ? bytes.size() : stored_size; }
};

using ElementPtr = std::shared_ptr<Element>;

inline ElementPtr NewStorageElement() {
  auto e = std::make_shared<Element>();
  e->is_storage = true;
  return e;
}

ElementPtr CloneTree(const Element& e);
void MarkDestroyed(Element& e);

// Up to `size` bytes of a stream from `pos` on, from memory or the file;
// `*read` tells how many there were.
HRESULT ReadElementBytes(ByteSource& source, const Element& stream, uint64_t pos, void* data, size_t size,
                         size_t* read);
// Brings a stream read from the file into memory, so that it can change.
HRESULT LoadElementBytes(ByteSource& source, Element& stream);

// True when `written` (a file just read back) holds what `tree` holds:
// the same storages and streams, names, classes and sizes.
bool SameShape(const Element& tree, const Element& written);
// Points every stream of `tree` at its bytes in `written` and drops the
// copies it held in memory. The two must have the same shape.
void RebindToFile(Element& tree, Element& written);

// Element names compare without regard to letter case, as the file format
// orders them.
bool SameElementName(std::u16string_view a, std::u16string_view b);
// 1..31 UTF-16 units, none of the characters the format reserves.
bool IsValidElementName(std::u16string_view name);
ElementPtr FindChild(const Element& storage, std::u16string_view name);

}  // namespace kv::storage
