// Iterators over the framework's sets: a proxy that wraps another iterator
// and shows only the elements its filter accepts, and the walk over a
// TComPropertyObjectSet in either direction.
#pragma once

#include "platform/framework/generic_iterator.h"
#include "platform/framework/wrappers.h"

namespace yq_std {

// Asks for the proxy to stand on the first accepted element at once.
struct position_at_first_t {};
inline constexpr position_at_first_t position_at_first{};

template <class T>
class generic_iterator_proxy : public generic_iterator<T> {
 public:
  // Leaves the proxy where the inner iterator stands.
  generic_iterator_proxy(generic_iterator<T>* inner, bool owns) : owns_(owns), inner_(inner) {}
  // Moves at once to the first element the filter accepts. A constructor
  // only sees this class's filter (accept all): a derived proxy positions
  // itself with skip_rejected() in its own constructor.
  generic_iterator_proxy(generic_iterator<T>* inner, bool owns, position_at_first_t)
      : owns_(owns), inner_(inner) {
    skip_rejected();
  }
  generic_iterator_proxy(const generic_iterator_proxy&) = delete;
  generic_iterator_proxy& operator=(const generic_iterator_proxy&) = delete;
  ~generic_iterator_proxy() override {
    if (owns_) delete inner_;
  }

  bool valid() const override { return inner_ != nullptr && inner_->valid(); }
  T current() const override { return inner_ != nullptr ? inner_->current() : T{}; }
  T operator++(int) override {
    if (inner_ == nullptr) return T{};
    T was = inner_->current();
    (*inner_)++;
    skip_rejected();
    return was;
  }
  T operator++() override {
    if (inner_ == nullptr) return T{};
    ++(*inner_);
    skip_rejected();
    return current();
  }
  void reset() override {
    if (inner_ == nullptr) return;
    inner_->reset();
    skip_rejected();
  }
  // A plain proxy over a copy of the inner iterator: a clone does not
  // filter, whatever the proxy it was made from.
  generic_iterator<T>* clone() const override {
    if (inner_ == nullptr) return new generic_iterator_proxy(nullptr, false);
    return new generic_iterator_proxy(inner_->clone(), true, position_at_first);
  }
  // Whether the proxy shows the element.
  virtual bool filter(T) const { return true; }

 protected:
  void skip_rejected() {
    while (valid() && !filter(inner_->current())) (*inner_)++;
  }
  generic_iterator<T>* inner() const { return inner_; }

 private:
  bool owns_;
  generic_iterator<T>* inner_;
};

}  // namespace yq_std

// Walks a set forward or backward; empty when the wrapper holds no set.
// A copy goes on from the position it was copied at, independently.
class TComPropertyObjectSetIterator : public yq_std::generic_iterator_proxy<IPropertyObject*> {
  using Base = yq_std::generic_iterator_proxy<IPropertyObject*>;

 public:
  explicit TComPropertyObjectSetIterator(const TComPropertyObjectSet& set, bool forward = true)
      : Base(forward ? set.enumerate() : set.reverse_enumerate(), true) {}
  TComPropertyObjectSetIterator(const TComPropertyObjectSetIterator& other)
      : Base(other.inner() != nullptr ? other.inner()->clone() : nullptr, true) {}
};

// The set's own name for its walk: `TComPropertyObjectSet::Iterator it(set);`.
class TComPropertyObjectSet::Iterator : public TComPropertyObjectSetIterator {
 public:
  using TComPropertyObjectSetIterator::TComPropertyObjectSetIterator;
};
