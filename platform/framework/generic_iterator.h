// The framework's abstract forward iterator. Sets hand one out from
// enumerate; the caller owns and deletes it. Module code derives its
// filtering proxies from it.
#pragma once

namespace yq_std {

template <class T>
class generic_iterator {
 public:
  virtual bool valid() const = 0;
  virtual T current() const = 0;
  virtual T operator++(int) = 0;
  virtual T operator++() = 0;
  virtual void reset() = 0;
  virtual ~generic_iterator() = default;
  virtual generic_iterator* clone() const = 0;
};

}  // namespace yq_std
