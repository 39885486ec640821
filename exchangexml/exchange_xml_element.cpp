/*
 * Keeps an element's attribute texts in a vector sorted by id, turns typed values into such texts
 * and back, and writes the tree out as XML. The setters all end in the SetText that takes an
 * rvalue, the one place that inserts, so the first value for an id wins. The getters all start
 * from Find, and values they refuse are logged by way of MarkLogged, which keeps repeated reads
 * from repeating the line. AppendXml walks the children depth first and escapes each attribute
 * value on the way.
 */
#include "exchangexml/exchange_xml_element.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "exchangexml/exchange_xml_log.h"
#include "exchangexml/exchange_xml_number.h"
#include "exchangexml/exchange_xml_schema.h"
#include "framework/numbers/number_locale.h"
#include "framework/numbers/number_text.h"
#include "framework/tokens/str_token_list.h"
#include "platform/xml/xml_characters.h"

namespace {

// GetText returns a reference, so the answer for an absent attribute must be an object that
// outlives the call.
const YString kEmpty;

void LogRefusedValue(int32_t id, std::string_view text) {
  constexpr size_t kShown = 40;
  YString line = "Exchange XML: the value \"";
  line += text.substr(0, kShown);
  if (text.size() > kShown) line += "...";
  line += "\" of \"";
  line += ExchangeXMLSchema::AttributeName(id);
  line += "\" is out of range and is read as absent";
  LogExchangeXML(line);
}

// "-"? digits ("." digits)? (("e" | "E") ("+" | "-")? digits)?, with a
// digit before or after the point: the form the writer gives every number.
bool IsPlainDecimal(std::string_view text) {
  size_t at = 0;
  const auto digits = [&] {
    const size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && text[at] == '-') ++at;
  size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // "5.", ".5" and "-1.5e3" pass; "." has no digit and fails here. "+1", " 1" and "1,5" fail too
  // and are left to ParseDouble.
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

// The number of a piece, or nothing when it is too large or not finite.
std::optional<double> ReadFiniteNumber(std::string_view text) {
  // The writer's form is read straight away (both readings round
  // correctly, so they agree); any other text as ParseDouble reads it.
  if (IsPlainDecimal(text)) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number that from_chars reports as out of range, such as "1e999", falls through to
    // ParseDouble, and the finite test there decides.
    if (error == std::errc() && end == text.data() + text.size() && std::isfinite(value)) return value;
  }
  const double value = ParseDouble(text);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Folds ASCII letters only, whatever the locale; bytes from 0x80 up must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// What a text keeps in the file and what it loses (kv::xml's words for
// each character or byte it loses).
UnwritableText DescribeUnwritable(std::string_view element, std::string_view attribute, std::string_view value) {
  return {std::string(element), std::string(attribute), kv::xml::XmlHoldable(value), kv::xml::XmlLostLetters(value)};
}

}  // namespace

// The ids ascend, so the search stops at the first one not below `id`: among 3, 7, 9 a search for
// 5 ends at 7 with null. The pointer leads into the vector and holds only until an attribute is
// added.
const YString* TExchangeXMLElement::Find(int32_t id) const {
  for (const auto& [held, text] : attributes_)
    if (held >= id) return held == id ? &text : nullptr;
  return nullptr;
}

void TExchangeXMLElement::SetText(int32_t id, YString&& text) {
  // Room for the attributes of most elements at once.
  if (attributes_.capacity() == 0) attributes_.reserve(8);
  // Writers and files mostly give the ids in ascending order.
  auto at = attributes_.end();
  while (at != attributes_.begin() && std::prev(at)->first >= id) --at;
  // With 3 and 7 held, a new 5 walks back from the end to 7 and goes in before it. A second 7
  // stops at the held 7 and is dropped. Find relies on this order.
  if (at != attributes_.end() && at->first == id) return;
  attributes_.emplace(at, id, std::move(text));
}

void TExchangeXMLElement::SetText(int32_t id, std::string_view text) {
  // Asking first saves copying a text that the other overload would drop anyway.
  if (!HasAttribute(id)) SetText(id, YString(text));
}

void TExchangeXMLElement::SetInt(int32_t id, int32_t value) {
  if (!HasAttribute(id)) SetText(id, ExchangeXMLSchema::Instance().FormatValue(id, value));
}

void TExchangeXMLElement::SetDouble(int32_t id, double value, int decimals) {
  if (HasAttribute(id)) return;
  YString text;
  // A value that is not finite still occupies the attribute: HasAttribute answers true, while
  // GetDouble gives its fallback without a log line.
  if (std::isfinite(value)) AppendFixedNumber(text, value, decimals, GetDecimalSeparator());
  SetText(id, std::move(text));
}

void TExchangeXMLElement::SetBool(int32_t id, bool value) { SetText(id, value ? "true" : "false"); }

void TExchangeXMLElement::SetTime(int32_t id, const TGPSTime& time) {
  YString text = time.AsString();
  // GetTime takes any single character as a separator, so the changed text reads back the same
  // way.
  for (char& c : text)
    if (c == ':') c = '-';
  SetText(id, std::move(text));
}

void TExchangeXMLElement::SetTextList(int32_t id, const std::vector<YString>& texts) {
  YString joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += ',';
    // "a,b" and "c" become "a;b,c", which reads back as two pieces, the first of them "a;b".
    for (const char c : texts[i]) joined += c == ',' ? ';' : c;
  }
  SetText(id, std::move(joined));
}

void TExchangeXMLElement::SetDoubleList(int32_t id, const std::vector<double>& values, int decimals) {
  YString joined;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) joined += ',';
    // A value that is not finite is written as 0 instead of being left out, so the numbers after
    // it keep their index. The separator is fixed at "." because with a decimal comma 1.5 would
    // read back as 1 and 5.
    AppendFixedNumber(joined, std::isfinite(values[i]) ? values[i] : 0.0, decimals, ".");
  }
  SetText(id, std::move(joined));
}

// The answered pointer stays good while more children are added, since the vector moves only the
// owning pointers. AppendXml follows each child unchecked, so `child` must not be null.
TExchangeXMLElement* TExchangeXMLElement::AddChild(std::unique_ptr<TExchangeXMLElement> child) {
  children_.push_back(std::move(child));
  return children_.back().get();
}

const YString& TExchangeXMLElement::GetText(int32_t id) const {
  const YString* found = Find(id);
  return found == nullptr ? kEmpty : *found;
}

// One bit per id in two 64-bit words: id 70 is bit 6 of word 1. Ids outside 0 to 127 have no bit
// and answer true each time, so their refusals are logged on every read. The const getters write
// `logged_` through this, so sharing an element between threads needs a lock.
bool TExchangeXMLElement::MarkLogged(int32_t id) const {
  if (id < 0 || id >= 128) return true;
  uint64_t& word = logged_[id / 64];
  const uint64_t bit = uint64_t{1} << (id % 64);
  const bool first = (word & bit) == 0;
  word |= bit;
  return first;
}

void TExchangeXMLElement::LogRefusedValueOnce(int32_t id, std::string_view text) const {
  if (MarkLogged(id)) LogRefusedValue(id, text);
}

int32_t TExchangeXMLElement::GetInt(int32_t id, int32_t fallback) const {
  const YString* found = Find(id);
  if (found == nullptr) return fallback;
  // The id goes along because the vocabulary decides how a text of that attribute becomes a
  // number, as with FormatValue in SetInt.
  const std::optional<int32_t> value = ExchangeXMLSchema::Instance().ParseValue(id, *found);
  if (!value) {
    LogRefusedValueOnce(id, *found);
    return fallback;
  }
  return *value;
}

double TExchangeXMLElement::GetDouble(int32_t id, double fallback) const {
  const YString* found = Find(id);
  if (found == nullptr || found->empty()) return fallback;
  const std::optional<double> value = ReadFiniteNumber(*found);
  if (!value) {
    LogRefusedValueOnce(id, *found);
    return fallback;
  }
  return *value;
}

bool TExchangeXMLElement::GetBool(int32_t id) const {
  const YString* found = Find(id);
  return found != nullptr && EqualsIgnoringCase(*found, "true");
}

void TExchangeXMLElement::GetTextList(int32_t id, std::vector<YString>& out) const {
  out.clear();
  const CStrTokenList pieces(GetText(id), ",");
  for (size_t i = 0; i < pieces.GetCount(); ++i) out.push_back(pieces.GetAt(i));
}

void TExchangeXMLElement::GetDoubleList(int32_t id, std::vector<double>& out) const {
  const CStrTokenList pieces(GetText(id), ",");
  // Every refused piece is told of, the first time the list is read.
  std::optional<bool> log;
  for (size_t i = 0; i < pieces.GetCount(); ++i) {
    if (const std::optional<double> value = ReadFiniteNumber(pieces.GetAt(i))) {
      out.push_back(*value);
    } else {
      // Asked at the first refused piece and kept for the whole call: a second MarkLogged for the
      // same id would answer false and silence the later pieces.
      if (!log) log = MarkLogged(id);
      if (*log) LogRefusedValue(id, pieces.GetAt(i));
    }
  }
}

TGPSTime TExchangeXMLElement::GetTime(int32_t id) const {
  const YString* found = Find(id);
  if (found == nullptr) return TGPSTime();
  const std::string_view text = *found;
  // Nine digits bound every field far beyond any date and keep the
  // arithmetic inside 64 bits.
  constexpr int kLongestField = 9;
  int fields[6] = {0, 0, 0, 0, 0, 0};
  size_t at = 0;
  for (int& field : fields) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    // A sign counts only at the start of a field. In "2024-03" the "-" has already been consumed
    // as the separator, so the month is 3; "2024--3" gives -3.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int digits = 0;
    int value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // The tenth digit gives up the whole text, including fields already read; 999999999 still
      // fits an int.
      if (++digits > kLongestField) {
        LogRefusedValueOnce(id, text);
        return TGPSTime();
      }
      value = value * 10 + (text[at] - '0');
    }
    // A field without digits ends the reading and the rest stay 0: "2024-x" gives the year 2024
    // and month 0.
    if (digits == 0) break;
    field = negative ? -value : value;
    if (at >= text.size()) break;
    ++at;  // the separator, whatever it is
  }
  return TGPSTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
}

YString TExchangeXMLElement::ToXml() const {
  YString out;
  AppendXml(out);
  return out;
}

void TExchangeXMLElement::AppendStartTag(YString& out) const {
  out += "\r\n<";
  out += ExchangeXMLSchema::ElementName(kind_);
  for (const auto& [id, value] : attributes_) {
    out += ' ';
    out += ExchangeXMLSchema::AttributeName(id);
    out += "='";
    // The append must stay the left operand: it writes the value, and behind the sink test it
    // would be skipped whenever nobody watches. The description is built only for a value that
    // lost something while a sink is there.
    if (!AppendXmlAttributeValue(value, out) && UnwritableTextsWatched())
      ReportUnwritableText(DescribeUnwritable(ExchangeXMLSchema::ElementName(kind_),
                                              ExchangeXMLSchema::AttributeName(id), value));
    out += '\'';
  }
}

void TExchangeXMLElement::AppendXml(YString& out) const {
  const std::string_view name = ExchangeXMLSchema::ElementName(kind_);
  AppendStartTag(out);
  if (children_.empty()) {
    out += "/>\r\n";
    return;
  }
  out += ">\r\n";
  // Each child brings its own CR LF before and after, so blank lines stand between the tags. The
  // recursion goes as deep as the tree.
  for (const auto& child : children_) child->AppendXml(out);
  out += "\r\n</";
  out += name;
  out += ">\r\n";
}

bool AppendXmlAttributeValue(std::string_view value, YString& out) {
  bool whole = true;
  // Runs of plain ASCII, the bulk of every value, are copied whole.
  const auto plain = [](unsigned char c) {
    // The cast to unsigned char at the call matters: with a signed char, UTF-8 bytes would be
    // negative. Whatever is not plain goes through the slower path below.
    return c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '\'' && c != '"';
  };
  while (!value.empty()) {
    size_t run = 0;
    while (run < value.size() && plain(static_cast<unsigned char>(value[run]))) ++run;
    out.append(value.data(), run);
    value.remove_prefix(run);
    if (value.empty()) break;
    // `length` is what gets copied and `skip` how far to move on; they are separate because a
    // character left out has length 0 and must still be passed.
    size_t skip = 1;
    const size_t length = kv::xml::XmlLetterAt(value, 0, &skip);
    if (length == 1) {
      // "a<b" is built as the run "a", then "&lt;", then the run "b".
      switch (value[0]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += value[0];
      }
    } else if (length > 1) {
      out.append(value.data(), length);
    } else {
      // Only the offending bytes are lost; the loop goes on and writes the rest of the value.
      whole = false;
    }
    value.remove_prefix(skip);
  }
  return whole;
}
