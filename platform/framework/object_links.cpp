#include "platform/framework/object_links.h"

#include <cstdlib>
#include <cstring>
#include <new>

TObjectLinks::~TObjectLinks() { std::free(data_); }

void TObjectLinks::Reserve(uint32_t needed) {
  if (needed <= cap_) return;
  // Most objects keep a handful of links for life: room for exactly those;
  // the few with many grow geometrically.
  uint32_t want = cap_ < 8 ? needed : cap_ + cap_ / 2;
  if (want < needed) want = needed;
  void* grown = std::realloc(data_, size_t{want} * sizeof(Link));
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<Link*>(grown);
  cap_ = want;
}

void TObjectLinks::FreeIfEmpty() {
  if (size_ != 0) return;
  std::free(data_);
  data_ = nullptr;
  cap_ = 0;
  out_ = gap_ = 0;
}

bool TObjectLinks::HasOut(int32_t id, const TMapPropertyObjectImp* other) const {
  for (const Link* l = OutBegin(); l != OutEnd(); ++l)
    if (l->id == id && l->other == other) return true;
  return false;
}

void TObjectLinks::AddOut(int32_t id, TMapPropertyObjectImp* other, bool counted) {
  if (gap_ == 0) {
    Reserve(size_ + 1);
    std::memmove(data_ + out_ + 1, data_ + out_, (size_ - out_) * sizeof(Link));
    ++size_;
  } else {
    --gap_;
  }
  data_[out_++] = Link{other, id, counted};
}

void TObjectLinks::EraseOut(int32_t id, const TMapPropertyObjectImp* other) {
  for (uint32_t i = 0; i < out_; ++i) {
    if (data_[i].id != id || data_[i].other != other) continue;
    std::memmove(data_ + i, data_ + i + 1, (out_ - i - 1) * sizeof(Link));
    --out_;
    ++gap_;
    if (InCount() == 0) {
      size_ = out_;
      gap_ = 0;
    }
    FreeIfEmpty();
    return;
  }
}

bool TObjectLinks::HasCountedOut() const {
  for (const Link* l = OutBegin(); l != OutEnd(); ++l)
    if (l->counted) return true;
  return false;
}

TMapPropertyObjectImp* TObjectLinks::LastHolder() const {
  for (const Link* l = OutEnd(); l != OutBegin();)
    if ((--l)->counted) return l->other;
  return nullptr;
}

void TObjectLinks::AddIn(int32_t id, TMapPropertyObjectImp* from, bool counted) {
  Reserve(size_ + 1);
  data_[size_++] = Link{from, id, counted};
}

size_t TObjectLinks::FindIn(int32_t id, const TMapPropertyObjectImp* from) const {
  const auto same = [&](const Link& l) { return l.id == id && l.other == from; };
  for (size_t front = 0, back = InCount(); front < back;) {
    if (same(In(front))) return front;
    if (same(In(--back))) return back;
    ++front;
  }
  return npos;
}

void TObjectLinks::EraseIn(size_t index) {
  const uint32_t at = out_ + gap_ + static_cast<uint32_t>(index);
  if (index == 0) {
    ++gap_;
    if (InCount() == 0) {
      size_ = out_;
      gap_ = 0;
    } else if (gap_ * 2 >= size_ - out_) {
      CloseGap();
    }
  } else {
    std::memmove(data_ + at, data_ + at + 1, (size_ - at - 1) * sizeof(Link));
    --size_;
  }
  FreeIfEmpty();
}

void TObjectLinks::CloseGap() {
  std::memmove(data_ + out_, data_ + out_ + gap_, (size_ - out_ - gap_) * sizeof(Link));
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
