// The links of one property object, kept in one small array: first the
// links it makes (outgoing), then the links made to it (incoming), in link
// order. A job holds hundreds of thousands of objects with a few links
// each, and a few objects (the job, its layers) with very many incoming
// ones: the array grows by one while it is small and by half when large.
// Incoming links mostly leave from either end of a long list; one leaving
// the front only widens a gap after the outgoing links, which the next
// outgoing link fills and which is closed once it is half the list.
#pragma once

#include <cstddef>
#include <cstdint>

class TMapPropertyObjectImp;

class TObjectLinks {
 public:
  struct Link {
    TMapPropertyObjectImp* other;
    int32_t id;
    bool counted;  // an owner holds its members
  };
  static constexpr size_t npos = SIZE_MAX;

  TObjectLinks() = default;
  TObjectLinks(const TObjectLinks&) = delete;
  TObjectLinks& operator=(const TObjectLinks&) = delete;
  ~TObjectLinks();

  // Links this object makes.
  size_t OutCount() const { return out_; }
  const Link* OutBegin() const { return data_; }
  const Link* OutEnd() const { return data_ + out_; }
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
  const Link& In(size_t i) const { return data_[out_ + gap_ + i]; }
  const Link* InBegin() const { return data_ + out_ + gap_; }
  const Link* InEnd() const { return data_ + size_; }
  void AddIn(int32_t id, TMapPropertyObjectImp* from, bool counted);
  // Searched from both ends, as links mostly come and go at either end.
  size_t FindIn(int32_t id, const TMapPropertyObjectImp* from) const;
  void EraseIn(size_t index);
  void ClearIn();
  void ClearOut();

  // Bytes taken from the heap, for the memory figures.
  size_t Capacity() const { return cap_ * sizeof(Link); }

 private:
  void Reserve(uint32_t needed);
  void CloseGap();
  void FreeIfEmpty();

  Link* data_ = nullptr;
  uint32_t out_ = 0;
  uint32_t gap_ = 0;  // dead slots between the outgoing and the incoming links
  uint32_t size_ = 0;
  uint32_t cap_ = 0;
};
