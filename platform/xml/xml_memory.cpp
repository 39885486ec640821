/*
 * Puts wrappers over the C library's allocator under libxml2, so that a failed allocation calls a
 * registered function.
 */
#include "platform/xml/xml_memory.h"

#include <libxml/xmlmemory.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kv::xml {

namespace {

std::atomic<void (*)()> g_ran_out{nullptr};

void* RanOut() {
  if (void (*ran_out)() = g_ran_out.load()) ran_out();
  return nullptr;
}

void* Allocate(size_t size) {
  void* block = std::malloc(size);
  // Null for zero bytes is a legal answer, not a failure, so it must not set off the call.
  return block != nullptr || size == 0 ? block : RanOut();
}

void* Reallocate(void* block, size_t size) {
  void* moved = std::realloc(block, size);
  return moved != nullptr || size == 0 ? moved : RanOut();
}

char* Duplicate(const char* text) {
  char* copy = ::strdup(text);
  return copy != nullptr ? copy : static_cast<char*>(RanOut());
}

void Free(void* block) { std::free(block); }

}  // namespace

void EndWhenXmlMemoryRunsOut(void (*ran_out)()) {
  // Set before the wrappers go in, so the first failure through them already finds it.
  g_ran_out = ran_out;
  xmlMemSetup(Free, Allocate, Reallocate, Duplicate);
}

}  // namespace kv::xml
