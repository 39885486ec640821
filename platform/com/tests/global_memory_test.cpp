/*
 * Checks the two kinds of memory passed across interfaces: global blocks with a size and a lock
 * count, and task memory behind IMalloc. The cases follow a block from allocation to release, then
 * use handles that are stale or were never blocks.
 */
#include "platform/com/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/data_object.h"
#include "platform/com/task_allocator.h"

namespace {

TEST(GlobalMemory, BlocksKnowTheirSizeUntilFreed) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 5);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 5u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0\0", 5), 0);
  // A second lock, so the unlocks below count 2 to 1 (true), 1 to 0 (false), and then find none
  // left.
  EXPECT_NE(GlobalLock(block), nullptr);
  EXPECT_TRUE(GlobalUnlock(block));   // still locked once
  EXPECT_FALSE(GlobalUnlock(block));  // the last lock went
  EXPECT_FALSE(GlobalUnlock(block));  // none left
  EXPECT_EQ(GlobalFree(block), nullptr);

  // The handle is no block any more: nothing reads or frees through it.
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalLock(block), nullptr);
  // GlobalFree answers null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(block), block);
  int foreign = 0;
  EXPECT_EQ(GlobalSize(&foreign), 0u);
  EXPECT_EQ(GlobalFree(&foreign), &foreign);

  // A block of zero bytes still gets a handle of its own, which must be freed.
  HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalMemory, ReleasingAMediumWithoutOwnerFreesItsBlock) {
  STGMEDIUM medium;
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 16);
  // Kept aside because releasing the medium clears its handle.
  const HGLOBAL block = medium.hGlobal;
  ReleaseStgMedium(&medium);  // a leak fails the sanitizer build
  EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_NULL));
  EXPECT_EQ(medium.hGlobal, nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
}

TEST(TaskAllocator, IsOneAllocatorOverTaskMemory) {
  IMalloc* a = nullptr;
  IMalloc* b = nullptr;
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &a), S_OK);
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &b), S_OK);
  EXPECT_EQ(a, b);
  void* p = a->Alloc(8);
  ASSERT_NE(p, nullptr);
  // Realloc may move the block, so the old pointer is replaced.
  p = a->Realloc(p, 64);
  ASSERT_NE(p, nullptr);
  a->Free(p);
  a->Release();
  b->Release();
  // Non-null at first, to show that a refused context clears it.
  IMalloc* other = reinterpret_cast<IMalloc*>(1);
  EXPECT_EQ(CoGetMalloc(2, &other), E_INVALIDARG);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
