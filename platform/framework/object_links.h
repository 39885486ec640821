// The links of one property object, kept in one small block: first the
// links it makes (outgoing), then the links made to it (incoming), in link
// order. A job holds hundreds of thousands of objects with a few links
// each, and a few objects (the job, its layers) with very many incoming
// ones: the block grows by one while it is small and by half when large.
// Incoming links mostly leave from either end of a long list; one leaving
// the front half moves the links before it up by one, widening a gap after
// the outgoing links, which the next outgoing link fills and which is
// closed once it is half the list.
//
// A link takes sixteen bytes: the other object's address (its low bit, which
// an object's alignment leaves free, says whether the link is counted: an
// owner holds its members) in an array of addresses, the property id in an
// array of ids after it, and its ticket in a third array. All stay aligned,
// so leak checkers and debuggers still see the addresses.
//
// Tickets find an incoming link without searching a long list: each link
// made to an object gets the next ticket of that object's incoming links
// (which therefore stay sorted by ticket), and the linking object keeps
// that ticket in its outgoing link. Whoever knows the link from either side
// finds it among a layer's hundred thousand incoming ones by binary search.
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
    // The incoming link's ticket, on both sides of the link.
    uint32_t ticket;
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
  size_t FindOut(int32_t id, const TMapPropertyObjectImp* other) const;
  bool HasOut(int32_t id, const TMapPropertyObjectImp* other) const { return FindOut(id, other) != npos; }
  // `ticket` is what the other object's AddIn answered for this link.
  void AddOut(int32_t id, TMapPropertyObjectImp* other, bool counted, uint32_t ticket);
  // After the other object renumbered its incoming links.
  void SetOutTicket(int32_t id, const TMapPropertyObjectImp* other, uint32_t ticket);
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
  // Answers the link's ticket, for the linking object's outgoing link.
  // Call RenumberIn first when TicketsExhausted().
  uint32_t AddIn(int32_t id, TMapPropertyObjectImp* from, bool counted);
  // The index of the incoming link with this ticket, when it is the link
  // from `from` through `id` (npos when that link is gone). Never looks
  // inside `from`, which may be gone with its link.
  size_t FindIn(int32_t id, const TMapPropertyObjectImp* from, uint32_t ticket) const;
  // The last ticket was given: the incoming links are numbered from 0
  // again (in their order), and their linking objects must take the new
  // tickets (SetOutTicket).
  bool TicketsExhausted() const { return InCount() != 0 && Tickets()[size_ - 1] == UINT32_MAX; }
  void RenumberIn();
  void EraseIn(size_t index);
  void ClearIn();
  void ClearOut();

  // Room for `more` links beyond those held (a load that knows how many
  // will come).
  void ReserveMore(uint32_t more) { Reserve(size_ + more); }

  // Bytes taken from the heap, for the memory figures.
  size_t Capacity() const { return size_t{cap_} * kLinkBytes; }
  // Brings the start of the linked objects and of the link ids towards the
  // cache.
  void Prefetch() const {
    if (block_ == nullptr) return;
    __builtin_prefetch(Others());
    __builtin_prefetch(Ids());
  }

 private:
  static constexpr size_t kLinkBytes = sizeof(uintptr_t) + sizeof(int32_t) + sizeof(uint32_t);
  uintptr_t* Others() const { return static_cast<uintptr_t*>(block_); }
  int32_t* Ids() const { return reinterpret_cast<int32_t*>(Others() + cap_); }
  uint32_t* Tickets() const { return reinterpret_cast<uint32_t*>(Ids() + cap_); }
  Link At(size_t slot) const {
    const uintptr_t bits = Others()[slot];
    return {reinterpret_cast<TMapPropertyObjectImp*>(bits & ~uintptr_t{1}), Ids()[slot], (bits & 1) != 0,
            Tickets()[slot]};
  }
  bool Is(size_t slot, int32_t id, const TMapPropertyObjectImp* other) const {
    return Ids()[slot] == id && (Others()[slot] & ~uintptr_t{1}) == reinterpret_cast<uintptr_t>(other);
  }
  void Put(size_t slot, int32_t id, TMapPropertyObjectImp* other, bool counted, uint32_t ticket);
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
