/*
 * Builds the text pieces of the XML dump. A configuration page grows by recursion: a key's values
 * are turned into text and escaped, its sub-keys add their own pages, and all levels append to one
 * string. Escaping drops letters XML cannot hold, and NoteLostLines finds the lines this happens
 * to, so that the loss can be reported. The cut of reserved sections is a plain text search and
 * knows nothing of XML nesting.
 */
#include "sidemodules/xmlsnapshot/dump_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "framework/numbers/integer_bytes.h"
#include "framework/numbers/number_text.h"
#include "platform/xml/xml_characters.h"

namespace xmldump {
namespace {

constexpr std::string_view kOpen = "<DumpOrder>";
constexpr std::string_view kClose = "</DumpOrder>";
constexpr std::string_view kPresentSuffix = " Present";
// The length of " Present" itself, so a value named just that is an ordinary value, and a presence
// flag has a non-empty name in front of the suffix.
constexpr size_t kShortestPresenceName = 8;

// The first element's bytes widened to 32 bits.
template <class T>
T Widened(const TTypedKeyValue& value, bool is_unsigned) {
  T out{};
  // Fewer bytes than one element needs give 0 instead of a read past the end.
  if (value.descr.size == 0 || value.bytes.size() < value.descr.size) return out;
  CopyIntegerBytes(&out, sizeof out, is_unsigned, value.bytes.data(), value.descr.size, is_unsigned);
  return out;
}

}  // namespace

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0, step = 1; at < text.size(); at += step) {
    const size_t length = kv::xml::XmlLetterAt(text, at, &step);
    if (length == 0) continue;
    // Looking at the first byte is enough: in UTF-8 these four ASCII characters never occur inside
    // a longer letter.
    switch (text[at]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(text.substr(at, length));
    }
  }
  return out;
}

void NoteLostLines(std::string_view where, std::string_view text, std::vector<kv::xml::XmlLostText>* lost) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::string said = kv::xml::XmlLostLetters(line); !said.empty()) {
      kv::xml::XmlLostText noted{std::string(where), kv::xml::XmlHoldable(line), std::move(said)};
      if (std::find(lost->begin(), lost->end(), noted) == lost->end()) lost->push_back(std::move(noted));
    }
    // npos + 1 would wrap to 0, remove nothing and loop forever on a last line without a line end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

std::string CutDumpOrderSections(std::string_view text) {
  std::string out;
  size_t from = 0;
  while (from < text.size()) {
    const size_t open = text.find(kOpen, from);
    if (open == std::string_view::npos) break;
    const size_t close = text.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    out.append(text.substr(from, open - from));
    // For "a<DumpOrder>x</DumpOrder>\r\nb" the closing tag is at 13, so copying resumes at 13 + 12
    // + 2 = 27, the "b", and the result is "ab". min() covers a text that ends right after the
    // tag.
    from = std::min(text.size(), close + kClose.size() + 2);
  }
  out.append(text.substr(std::min(from, text.size())));
  return out;
}

std::optional<std::string> SettingValueText(const TTypedKeyValue& value) {
  switch (value.descr.type) {
    case kBinNone: return std::string();
    case kBinRecord: return std::nullopt;
    case kBinSigned: return std::to_string(Widened<int32_t>(value, false));
    case kBinUnsigned: return std::to_string(Widened<uint32_t>(value, true));
    case kBinFloat: {
      if (value.descr.size == 4 && value.bytes.size() >= 4) {
        float v;
        std::memcpy(&v, value.bytes.data(), 4);
        return FormatDouble(v, 5, false);
      }
      if (value.descr.size == 8 && value.bytes.size() >= 8) {
        double v;
        std::memcpy(&v, value.bytes.data(), 8);
        return FormatDouble(v, 5, false);
      }
      return std::string();
    }
    case kBinText: {
      const char* bytes = reinterpret_cast<const char*>(value.bytes.data());
      // Stops at the first zero byte, or at the end of the stored bytes when there is none.
      return std::string(bytes, strnlen(bytes, value.bytes.size()));
    }
    default: return std::nullopt;
  }
}

bool IsSecretValueName(std::string_view name) {
  constexpr std::string_view kPassword = "password";
  if (name.size() != kPassword.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPassword[i]) return false;
  }
  return true;
}

void AppendConfigurationPage(const TGenericRegistryKey& key, std::string& text) {
  text += "    <Page Title=\"" + EscapeXml(key.NameByHandle()) + "\">\r\n";
  // Both maps are filled before any property is written, since a flag may come after the value it
  // governs. "Port Present" reading "0" hides "Port"; without a flag, or with other text in it,
  // "Port" is shown.
  std::map<std::string, std::string> values, presence;
  for (TGenRegValueIterator it(key); it; ++it) {
    std::optional<std::string> shown = SettingValueText(it.Value());
    if (!shown) continue;
    const std::string& name = it.Name();
    if (name.size() > kShortestPresenceName && name.ends_with(kPresentSuffix)) {
      presence[name.substr(0, name.size() - kPresentSuffix.size())] = std::move(*shown);
    } else {
      values[name] = std::move(*shown);
    }
  }
  for (const auto& [name, shown] : values) {
    const auto present = presence.find(name);
    if (present != presence.end() && present->second == "0") continue;
    // A secret kept in the clear in the settings is not copied out.
    const std::string written = IsSecretValueName(name) ? std::string() : EscapeXml(shown);
    text += "      <Property Title=\"" + EscapeXml(name) + "\">" + written + "</Property>\r\n";
  }
  for (TGenRegKeyIterator it(key); it;) AppendConfigurationPage(TGenericRegistryKey(it++, 0), text);
  text += "    </Page>\r\n";
}

}  // namespace xmldump
