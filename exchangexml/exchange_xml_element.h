// One element of an exchange-XML document in memory: its kind, its
// attribute texts by attribute id and its children. The exporter fills it
// with the typed setters, the importers read it with the typed getters.
// Texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/framework/ystring.h"
#include "platform/objcore/gps_time.h"

class TExchangeXMLElement {
 public:
  // Attribute ids with their texts, in ascending id. An element holds a
  // handful, so a sorted vector serves better than a tree of nodes.
  using AttributeList = std::vector<std::pair<int32_t, YString>>;

  explicit TExchangeXMLElement(int32_t kind) : kind_(kind) {}
  TExchangeXMLElement(TExchangeXMLElement&&) = default;
  TExchangeXMLElement& operator=(TExchangeXMLElement&&) = default;

  int32_t Kind() const { return kind_; }
  const AttributeList& Attributes() const { return attributes_; }
  const std::vector<std::unique_ptr<TExchangeXMLElement>>& Children() const { return children_; }

  // The first value stored for an id stays; later ones are ignored.
  void SetText(int32_t id, std::string_view text);
  void SetText(int32_t id, const char* text) { SetText(id, std::string_view(text)); }
  void SetText(int32_t id, YString&& text);
  // As the vocabulary writes the id's values (names, flags, decimal).
  void SetInt(int32_t id, int32_t value);
  // Fixed-point with the user's decimal separator, trailing zeros trimmed;
  // a value that is not finite is stored as the empty text (no value).
  void SetDouble(int32_t id, double value, int decimals);
  void SetBool(int32_t id, bool value);
  // "yyyy-MM-dd HH-mm-ss".
  void SetTime(int32_t id, const TGPSTime& time);
  // Joined by ","; a "," inside a piece would split it on reading, so it is
  // written as ";".
  void SetTextList(int32_t id, const std::vector<YString>& texts);
  // Joined by ","; the numbers inside always take "." so that the list
  // reads back in every locale.
  void SetDoubleList(int32_t id, const std::vector<double>& values, int decimals);

  // Makes room for `count` attributes (a reader knows how many come).
  void ReserveAttributes(size_t count) { attributes_.reserve(count); }

  // Appends; the element owns the child from then on. Answers the child.
  TExchangeXMLElement* AddChild(std::unique_ptr<TExchangeXMLElement> child);

  bool HasAttribute(int32_t id) const { return Find(id) != nullptr; }
  size_t GetAttributeCount() const { return attributes_.size(); }
  // Empty when absent.
  const YString& GetText(int32_t id) const;
  // `fallback` when absent or when the number does not fit 32 bits (then
  // with a log line); an empty or non-numeric text reads as 0.
  int32_t GetInt(int32_t id, int32_t fallback) const;
  // `fallback` when absent, empty, too large or not finite (the last two
  // with a log line). Accepts ".", "," and the user's decimal separator.
  double GetDouble(int32_t id, double fallback) const;
  // True only for "true" in any case.
  bool GetBool(int32_t id) const;
  // Replaces `out` with the pieces between ","; no piece is empty.
  void GetTextList(int32_t id, std::vector<YString>& out) const;
  // Appends the numbers between "," to `out`; a piece that is too large or
  // not finite is left out with a log line.
  void GetDoubleList(int32_t id, std::vector<double>& out) const;
  // Year, month, day, hour, minute and second: the first six integers of
  // the text, each ended by any one character; missing ones are 0. The
  // default time when absent, or when a field is too long to be a date.
  TGPSTime GetTime(int32_t id) const;

  // Takes the children out, in order; the element keeps its attributes.
  std::vector<std::unique_ptr<TExchangeXMLElement>> TakeChildren() { return std::move(children_); }

  // The element as document text: CR LF, the start tag with the attributes
  // in ascending id, the children, the end tag (or "/>"), CR LF.
  YString ToXml() const;
  void AppendXml(YString& out) const;
  // CR LF and the start tag with the attributes, without its closing ">".
  void AppendStartTag(YString& out) const;

 private:
  const YString* Find(int32_t id) const;
  // True the first time for an id: its refused value is to be logged.
  bool MarkLogged(int32_t id) const;
  void LogRefusedValueOnce(int32_t id, std::string_view text) const;

  int32_t kind_;
  AttributeList attributes_;
  std::vector<std::unique_ptr<TExchangeXMLElement>> children_;
  // The attribute ids whose refused value has been logged: the importers
  // ask for a value several times (a "status" in every pass), the user
  // reads of it once.
  mutable uint64_t logged_[2] = {0, 0};
};

// Appends `value` escaped for an attribute in single quotes: the five XML
// characters and tab, line feed and carriage return as references, so
// that the parser's normalisation gives them back; characters that XML
// cannot hold are left out (false: the value was not written whole).
bool AppendXmlAttributeValue(std::string_view value, YString& out);
