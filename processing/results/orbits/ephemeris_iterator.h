// The framework's iterator over the keys of an ephemeris enumerator, and
// one pass over an occupation's ephemeris records through it.
#pragma once

#include "platform/com/com.h"
#include "platform/framework/generic_iterator.h"
#include "platform/framework/property_object.h"
#include "platform/gnssraw/ephemeris_interfaces.h"

class com_generic_iterator final : public yq_std::generic_iterator<_EphemKey> {
 public:
  // Fetches the first key at once; an empty enumerator is an ended one.
  explicit com_generic_iterator(ComPtr<IEnumEphemeris> enumerator) : enumerator_(std::move(enumerator)) { fetch(); }

  bool valid() const override { return valid_; }
  _EphemKey current() const override { return key_; }
  _EphemKey operator++(int) override {
    const _EphemKey was = key_;
    fetch();
    return was;
  }
  _EphemKey operator++() override {
    fetch();
    return key_;
  }
  void reset() override {
    if (enumerator_) enumerator_->Reset();
    fetch();
  }
  generic_iterator* clone() const override {
    ComPtr<IEnumEphemeris> copy;
    if (enumerator_) enumerator_->Clone(&copy);
    return new com_generic_iterator(std::move(copy), key_, valid_);
  }

 private:
  com_generic_iterator(ComPtr<IEnumEphemeris> enumerator, _EphemKey key, bool valid)
      : enumerator_(std::move(enumerator)), key_(key), valid_(valid) {}

  void fetch() {
    ULONG fetched = 0;
    valid_ = enumerator_ && enumerator_->Next(1, &key_, &fetched) == S_OK;
  }

  ComPtr<IEnumEphemeris> enumerator_;
  _EphemKey key_{};
  bool valid_ = false;
};

// One pass over the occupation's ephemerides, each pass with a fresh
// interface and enumerator; `visit` gets each record read (its kind and its
// bytes from buffer byte 1). Records that do not read are passed over.
template <class Visit>
void ForEachEphemerisRecord(IPropertyObject* occupation, Visit visit) {
  ComPtr<IEphemerisSource> source;
  if (occupation->QueryInterface(IID_OF(IEphemerisSource), reinterpret_cast<void**>(&source)) != S_OK || !source)
    return;
  ComPtr<IEnumEphemeris> enumerator;
  source->CreateEnumerator(0, 0, 0, -1, &enumerator);
  uint8_t buffer[kEphemerisBufferBytes];
  for (com_generic_iterator keys(std::move(enumerator)); keys.valid(); keys++) {
    const _EphemKey key = keys.current();
    if (source->ReadEphemeris(key, 0, buffer) == 0) visit(EphemerisKindOf(key), buffer + 1);
  }
}
