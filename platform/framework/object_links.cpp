/*
 * Packs both directions of an object's links into one allocation of three parallel arrays. Slots
 * below out_ are outgoing, the next gap_ slots are dead, and the rest up to size_ are incoming.
 * Changes keep that order in all three arrays, and incoming tickets stay ascending, which the
 * binary search in FindIn needs. To make a link, the target's AddIn runs first and its ticket goes
 * into the maker's AddOut. Growing replaces the block and emptying frees it, so addresses of slots
 * do not outlast a change.
 */
#include "platform/framework/object_links.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/framework/snug_size.h"

TObjectLinks::~TObjectLinks() { std::free(block_); }

void TObjectLinks::Put(size_t slot, int32_t id, TMapPropertyObjectImp* other, bool counted, uint32_t ticket) {
  Others()[slot] = reinterpret_cast<uintptr_t>(other) | (counted ? 1u : 0u);
  Ids()[slot] = id;
  Tickets()[slot] = ticket;
}

void TObjectLinks::Move(size_t to, size_t from, size_t count) {
  if (count == 0 || to == from) return;
  std::memmove(Others() + to, Others() + from, count * sizeof(uintptr_t));
  std::memmove(Ids() + to, Ids() + from, count * sizeof(int32_t));
  std::memmove(Tickets() + to, Tickets() + from, count * sizeof(uint32_t));
}

void TObjectLinks::Reserve(uint32_t needed) {
  if (needed <= cap_) return;
  // Most objects keep a handful of links for life: room for about those;
  // the few with many grow geometrically.
  uint32_t want = cap_ < 8 ? needed : cap_ + cap_ / 2;
  // With cap_ 8 and needed 9, want stays 12; with needed 40 it becomes 40.
  if (want < needed) want = needed;
  want = static_cast<uint32_t>(SnugAllocationSize(size_t{want} * kLinkBytes) / kLinkBytes);
  // The ids and tickets sit after the addresses, so the block is laid out
  // anew.
  void* grown = std::malloc(size_t{want} * kLinkBytes);
  // Thrown before any member changes, so a failed growth leaves the links as they were.
  if (grown == nullptr) throw std::bad_alloc();
  if (size_ != 0) {
    auto* others = static_cast<uintptr_t*>(grown);
    auto* ids = reinterpret_cast<int32_t*>(others + want);
    std::memcpy(others, Others(), size_t{size_} * sizeof(uintptr_t));
    std::memcpy(ids, Ids(), size_t{size_} * sizeof(int32_t));
    std::memcpy(ids + want, Tickets(), size_t{size_} * sizeof(uint32_t));
  }
  std::free(block_);
  block_ = grown;
  cap_ = want;
}

// Resets gap_ along with the block, which ClearOut relies on: it can arrive here with size_ 0 and
// gap_ still counting.
void TObjectLinks::FreeIfEmpty() {
  if (size_ != 0) return;
  std::free(block_);
  block_ = nullptr;
  cap_ = 0;
  out_ = gap_ = 0;
}

std::vector<TObjectLinks::Link> TObjectLinks::Outgoing() const {
  std::vector<Link> r;
  r.reserve(out_);
  for (size_t i = 0; i < out_; ++i) r.push_back(At(i));
  return r;
}

std::vector<TObjectLinks::Link> TObjectLinks::Incoming() const {
  std::vector<Link> r;
  r.reserve(InCount());
  for (size_t i = out_ + gap_; i < size_; ++i) r.push_back(At(i));
  return r;
}

size_t TObjectLinks::FindOut(int32_t id, const TMapPropertyObjectImp* other) const {
  for (size_t i = 0; i < out_; ++i)
    if (Is(i, id, other)) return i;
  return npos;
}

void TObjectLinks::SetOutTicket(int32_t id, const TMapPropertyObjectImp* other, uint32_t ticket) {
  if (const size_t at = FindOut(id, other); at != npos) Tickets()[at] = ticket;
}

// The new link goes right after the outgoing ones. With out_ 2, gap_ 1 and five incoming links it
// fills slot 2 and nothing moves; without a gap the incoming links all shift up by one.
void TObjectLinks::AddOut(int32_t id, TMapPropertyObjectImp* other, bool counted, uint32_t ticket) {
  if (gap_ == 0) {
    Reserve(size_ + 1);
    Move(out_ + 1, out_, size_ - out_);
    ++size_;
  } else {
    --gap_;
  }
  Put(out_++, id, other, counted, ticket);
}

void TObjectLinks::EraseOut(int32_t id, const TMapPropertyObjectImp* other) {
  for (uint32_t i = 0; i < out_; ++i) {
    if (!Is(i, id, other)) continue;
    Move(i, i + 1, out_ - i - 1);
    --out_;
    ++gap_;
    // Without incoming links the gap separates nothing, so it goes back to the free end.
    if (InCount() == 0) {
      size_ = out_;
      gap_ = 0;
    }
    FreeIfEmpty();
    return;
  }
}

bool TObjectLinks::HasCountedOut() const {
  for (size_t i = 0; i < out_; ++i)
    if (Others()[i] & 1) return true;
  return false;
}

TMapPropertyObjectImp* TObjectLinks::LastHolder() const {
  for (size_t i = out_; i > 0; --i)
    if (Others()[i - 1] & 1) return At(i - 1).other;
  return nullptr;
}

uint32_t TObjectLinks::AddIn(int32_t id, TMapPropertyObjectImp* from, bool counted) {
  // One past the last ticket, not the count: erased links leave holes, and a number still in use
  // further back would break the order.
  const uint32_t ticket = InCount() == 0 ? 0 : Tickets()[size_ - 1] + 1;
  Reserve(size_ + 1);
  Put(size_++, id, from, counted, ticket);
  return ticket;
}

size_t TObjectLinks::FindIn(int32_t id, const TMapPropertyObjectImp* from, uint32_t ticket) const {
  const size_t first = out_ + gap_;
  const uint32_t* begin = Tickets() + first;
  const uint32_t* end = Tickets() + size_;
  const uint32_t* found = std::lower_bound(begin, end, ticket);
  if (found == end || *found != ticket) return npos;
  const size_t slot = static_cast<size_t>(found - Tickets());
  // Once the last link is erased its ticket is given again, so a stale ticket may find another
  // link; id and address settle it.
  return Is(slot, id, from) ? slot - first : npos;
}

void TObjectLinks::RenumberIn() {
  const size_t first = out_ + gap_;
  for (size_t slot = first; slot < size_; ++slot) Tickets()[slot] = static_cast<uint32_t>(slot - first);
}

void TObjectLinks::EraseIn(size_t index) {
  const size_t first = out_ + gap_;
  const size_t at = first + index;
  // Of ten links, index 3 moves three up, while index 5 moves four down.
  if (index < InCount() - index) {
    // Nearer the front: the links before it move up by one into its slot,
    // widening the gap, so that a job's members leaving from near the front
    // of its list (a file's points moving to the job after its few layers)
    // never shift the whole list.
    Move(first + 1, first, index);
    ++gap_;
    if (InCount() == 0) {
      size_ = out_;
      gap_ = 0;
    } else if (gap_ * 2 >= size_ - out_) {
      // Reached with, say, three dead slots before three live links.
      CloseGap();
    }
  } else {
    Move(at, at + 1, size_ - at - 1);
    --size_;
  }
  FreeIfEmpty();
}

void TObjectLinks::CloseGap() {
  Move(out_, out_ + gap_, size_ - out_ - gap_);
  size_ -= gap_;
  gap_ = 0;
}

void TObjectLinks::ClearIn() {
  size_ = out_;
  gap_ = 0;
  FreeIfEmpty();
}

void TObjectLinks::ClearOut() {
  gap_ += out_;
  out_ = 0;
  if (InCount() == 0) size_ = 0;
  FreeIfEmpty();
}
