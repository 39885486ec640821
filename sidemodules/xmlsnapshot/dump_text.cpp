#include "sidemodules/xmlsnapshot/dump_text.h"

#include <cstdint>
#include <cstring>
#include <map>

#include "framework/numbers/integer_bytes.h"
#include "framework/numbers/number_text.h"
#include "platform/text/utf8_letters.h"

namespace xmldump {
namespace {

constexpr std::string_view kOpen = "<DumpOrder>";
constexpr std::string_view kClose = "</DumpOrder>";
constexpr std::string_view kPresentSuffix = " Present";
constexpr size_t kShortestPresenceName = 8;

// The length of the letter at `at` when XML 1.0 accepts it; 0 for a byte
// to drop.
size_t AcceptedSequence(std::string_view text, size_t at) {
  char32_t code = 0;
  const size_t length = kv::text::DecodeLetter(text, at, &code);
  if (length == 0) return 0;
  if (code < 0x20) return code == '\t' || code == '\n' || code == '\r' ? 1 : 0;
  return code == 0xFFFE || code == 0xFFFF ? 0 : length;
}

// The first element's bytes widened to 32 bits.
template <class T>
T Widened(const TTypedKeyValue& value, bool is_unsigned) {
  T out{};
  if (value.descr.size == 0 || value.bytes.size() < value.descr.size) return out;
  CopyIntegerBytes(&out, sizeof out, is_unsigned, value.bytes.data(), value.descr.size, is_unsigned);
  return out;
}

}  // namespace

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = AcceptedSequence(text, at);
    if (length == 0) {
      ++at;
      continue;
    }
    switch (text[at]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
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
