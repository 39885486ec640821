// A callable the framework's storage and copy functions take from their
// callers: one virtual call and a virtual destructor, so a caller derives
// a small class holding whatever the call needs.
#pragma once

namespace yq_std {

template <class Result, class Arg>
class result_functor {
 public:
  virtual Result operator()(Arg arg) = 0;
  virtual ~result_functor() = default;
};

}  // namespace yq_std
