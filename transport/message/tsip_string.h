#pragma once
// The text object of the message model and the printable-object contract
// that every element of a message follows.
//
// Every text in the model is a byte string in the peer's code page: callers
// convert user text (UTF-8 in this process) to the peer's code page before
// it enters a message, and nothing here converts. Lengths, Content-Length,
// %-escapes and digests therefore count code-page bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TSIP {

class tsip_string;

// Lowest byte: flags; second byte: the separator written between list
// elements (0 means ';').
using PrintOptions = uint32_t;
constexpr PrintOptions kPrintHeaderLine = 4;         // "name: value"
constexpr PrintOptions kPrintHeaderLineCrLf = 2;     // the same plus CR LF
inline PrintOptions WithSeparator(PrintOptions options, char separator) {
  return (options & ~PrintOptions{0xFF00}) | (PrintOptions{static_cast<unsigned char>(separator)} << 8);
}
inline char SeparatorOf(PrintOptions options) {
  const char c = static_cast<char>((options >> 8) & 0xFF);
  return c == 0 ? ';' : c;
}

class IStrObject {
 public:
  virtual ~IStrObject() = default;
  // The printed form; empty when a required part is missing.
  virtual tsip_string ToString(PrintOptions options = 0) const = 0;
  // Informative class name.
  virtual tsip_string TypeName() const = 0;
  // Replaces the content from a zero-terminated text: 1 taken, 0 refused.
  // Unless a class says otherwise the length is not used.
  virtual int Parse(const char* text, size_t length) = 0;
};

class tsip_string : public IStrObject {
 public:
  tsip_string() = default;
  tsip_string(const char* text) : value_(text ? text : "") {}
  tsip_string(const char* text, size_t length) : value_(text ? std::string(text, length) : std::string()) {}
  tsip_string(std::string text) : value_(std::move(text)) {}
  tsip_string(std::string_view text) : value_(text) {}

  tsip_string ToString(PrintOptions = 0) const override { return *this; }
  tsip_string TypeName() const override { return tsip_string("tsip_string"); }
  // Takes exactly `length` bytes of the text.
  int Parse(const char* text, size_t length) override {
    value_.assign(text ? text : "", text ? length : 0);
    return 1;
  }

  const std::string& str() const { return value_; }
  std::string& str() { return value_; }
  const char* c_str() const { return value_.c_str(); }
  size_t size() const { return value_.size(); }
  bool empty() const { return value_.empty(); }
  void clear() { value_.clear(); }
  operator std::string_view() const { return value_; }

  tsip_string& operator+=(std::string_view more) { value_ += more; return *this; }
  friend bool operator==(const tsip_string& a, const tsip_string& b) { return a.value_ == b.value_; }
  friend bool operator==(const tsip_string& a, std::string_view b) { return a.value_ == b; }
  friend bool operator==(const tsip_string& a, const std::string& b) { return a.value_ == b; }
  friend bool operator==(const tsip_string& a, const char* b) { return a.value_ == (b ? b : ""); }

 private:
  std::string value_;
};

}  // namespace TSIP
