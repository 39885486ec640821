#include "platform/com/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct Block {
  size_t size = 0;
  uint32_t locks = 0;
};

std::mutex& BlocksMutex() {
  static auto* mutex = new std::mutex;  // blocks may be freed from exit handlers
  return *mutex;
}
std::map<const void*, Block>& Blocks() {
  static auto* blocks = new std::map<const void*, Block>;
  return *blocks;
}

}  // namespace

HGLOBAL GlobalAlloc(uint32_t flags, size_t size) {
  void* memory = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(size == 0 ? 1 : size, 1) : std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) return nullptr;
  std::lock_guard lock(BlocksMutex());
  Blocks()[memory] = Block{size, 0};
  return memory;
}

size_t GlobalSize(HGLOBAL block) {
  std::lock_guard lock(BlocksMutex());
  auto it = Blocks().find(block);
  return it == Blocks().end() ? 0 : it->second.size;
}

void* GlobalLock(HGLOBAL block) {
  std::lock_guard lock(BlocksMutex());
  auto it = Blocks().find(block);
  if (it == Blocks().end()) return nullptr;
  ++it->second.locks;
  return block;
}

BOOL GlobalUnlock(HGLOBAL block) {
  std::lock_guard lock(BlocksMutex());
  auto it = Blocks().find(block);
  if (it == Blocks().end() || it->second.locks == 0) return 0;
  return --it->second.locks != 0 ? 1 : 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  {
    std::lock_guard lock(BlocksMutex());
    if (Blocks().erase(block) == 0) return block;
  }
  std::free(block);
  return nullptr;
}
