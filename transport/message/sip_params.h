#pragma once
// name=value parameters and the owning list that holds message elements.
#include <memory>
#include <string_view>
#include <vector>

#include "transport/message/tsip_string.h"

namespace TSIP {

class TSIPParam : public IStrObject {
 public:
  TSIPParam() = default;
  TSIPParam(tsip_string name, tsip_string value) : name(std::move(name)), value(std::move(value)) {}
  tsip_string ToString(PrintOptions options = 0) const override;
  tsip_string TypeName() const override { return tsip_string("TSIPParam"); }
  int Parse(const char*, size_t) override { return 0; }

  tsip_string name;
  tsip_string value;
};

// Walks a list one element at a time (the one-line-per-element printer).
class IListEnumerator {
 public:
  virtual ~IListEnumerator() = default;
  virtual void Restart() = 0;
  virtual const IStrObject* NextElement() = 0;  // null after the last
};

template <class T>
class ListOf_ : public IStrObject, public IListEnumerator {
 public:
  ListOf_() = default;
  ListOf_(const ListOf_& other) : IStrObject(), IListEnumerator() { CopyFrom(other); }
  ListOf_& operator=(const ListOf_& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  tsip_string ToString(PrintOptions options = 0) const override {
    std::string out;
    const char separator = SeparatorOf(options);
    for (size_t i = 0; i < items_.size(); ++i) {
      if (i > 0 && !(options & kPrintHeaderLineCrLf)) out += separator;
      out += items_[i]->ToString(options).str();
      if (options & kPrintHeaderLineCrLf) out += "\r\n";
    }
    return tsip_string(std::move(out));
  }
  tsip_string TypeName() const override { return tsip_string("ListOf_"); }
  int Parse(const char*, size_t) override { return 0; }
  tsip_string Get(std::string_view) const { return tsip_string(); }

  T& Append(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return *items_.back();
  }
  T& Append(T item) { return Append(std::make_unique<T>(std::move(item))); }
  void Clear() { items_.clear(); cursor_ = 0; }
  size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  T& operator[](size_t i) { return *items_[i]; }
  const T& operator[](size_t i) const { return *items_[i]; }

  void Restart() override { cursor_ = 0; }
  const IStrObject* NextElement() override {
    return cursor_ < items_.size() ? items_[cursor_++].get() : nullptr;
  }

 protected:
  void CopyFrom(const ListOf_& other) {
    items_.clear();
    for (const auto& item : other.items_) items_.push_back(std::make_unique<T>(*item));
    cursor_ = 0;
  }

  std::vector<std::unique_ptr<T>> items_;
  size_t cursor_ = 0;
};

// The one list that parses itself: ";name=value;name..." with %-decoding.
class TSIPParamList : public ListOf_<TSIPParam> {
 public:
  // The first character (the separator) is skipped. The list is cleared
  // first; on failure the parameters before the bad one stay.
  int Parse(const char* text, size_t length) override;
  int ParseView(std::string_view text);
  // Value of the first parameter of that name (ignoring case), else empty.
  tsip_string Get(std::string_view name) const;
  bool HasNonEmpty(std::string_view name) const;
};

}  // namespace TSIP
