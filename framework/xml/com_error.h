// The error a call through an empty interface pointer raises to the caller.
#pragma once

#include <exception>

#include "platform/com/com.h"

class ComError : public std::exception {
 public:
  explicit ComError(HRESULT hr) : hr_(hr) {}
  HRESULT Error() const { return hr_; }
  const char* what() const noexcept override { return "COM error"; }

 private:
  HRESULT hr_;
};
