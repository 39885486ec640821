// The links of one property object, kept in one small block: first the
// links it makes (outgoing), then the links made to it (incoming), in link
// order. A job holds hundreds of thousands of objects with a few links
// each, and a few objects (the job, its layers) with very many incoming
// ones: the block grows by one while it is small and by half when large.
// Incoming links mostly leave from either end of a long list; one leaving
// the front only widens a gap after the outgoing links, which the next
// outgoing link fills and which is closed once it is half the list.
//
// A link takes twelve bytes: the other object's address (its low bit, which
// an object's alignment leaves free, says whether the link is counted: an
// owner holds its members) in an array of addresses, and the property id in
// an array of ids after it. Both stay aligned, so leak checkers and
// debuggers still see the addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TMapPropertyObjectImp;

class TObjectLinks {
 public:
  struct Link {
    TMapPropertyObjectImp* other;
    int32_t id;
    bool counted;
  };
  static constexpr size_t npos = SIZE_MAX;

  TObjectLinks() = default;
  TObjectLinks(const TObjectLinks&) = delete;
  TObjectLinks& operator=(const TObjectLinks&) = delete;
  ~TObjectLinks();

  // Links this object makes.
  size_t OutCount() const { return out_; }
  Link Out(size_t i) const { return At(i); }
  std::vector<Link> Outgoing() const;
  bool HasOut(int32_t id, const TMapPropertyObjectImp* other) const;
  void AddOut(int32_t id, TMapPropertyObjectImp* other, bool counted);
  // Keeps the order of the others.
  void EraseOut(int32_t id, const TMapPropertyObjectImp* other);
  bool HasCountedOut() const;
  // The last counted outgoing link's object: this object's owner of any
  // kind (null when none).
  TMapPropertyObjectImp* LastHolder() const;

  // Links made to this object, in link order.
  size_t InCount() const { return size_ - out_ - gap_; }
  Link In(size_t i) const { return At(out_ + gap_ + i); }
  std::vector<Link> Incoming() const;
  void AddIn(int32_t id, TMapPropertyObjectImp* from, bool counted);
  // Searched from both ends, as links mostly come and go at either end.
  size_t FindIn(int32_t id, const TMapPropertyObjectImp* from) const;
  void EraseIn(size_t index);
  void ClearIn();
  void ClearOut();

  // Bytes taken from the heap, for the memory figures.
  size_t Capacity() const { return size_t{cap_} * kLinkBytes; }

 private:
  static constexpr size_t kLinkBytes = sizeof(uintptr_t) + sizeof(int32_t);
  uintptr_t* Others() const { return static_cast<uintptr_t*>(block_); }
  int32_t* Ids() const { return reinterpret_cast<int32_t*>(Others() + cap_); }
  Link At(size_t slot) const;
  bool Is(size_t slot, int32_t id, const TMapPropertyObjectImp* other) const;
  void Put(size_t slot, int32_t id, TMapPropertyObjectImp* other, bool counted);
  // Moves `count` links from slot `from` to slot `to` (ranges may overlap).
  void Move(size_t to, size_t from, size_t count);
  void Reserve(uint32_t needed);
  void CloseGap();
  void FreeIfEmpty();

  void* block_ = nullptr;
  uint32_t out_ = 0;
  uint32_t gap_ = 0;  // dead slots between the outgoing and the incoming links
  uint32_t size_ = 0;
  uint32_t cap_ = 0;
};
