#include "transport/message/sip_params.h"

#include <cstring>

#include "transport/message/parse_util.h"
#include "transport/message/text_functions.h"

namespace TSIP {

using detail::npos;

tsip_string TSIPParam::ToString(PrintOptions options) const {
  if (options & (kPrintHeaderLine | kPrintHeaderLineCrLf)) {
    std::string out = name.str() + ": " + value.str();
    if (options & kPrintHeaderLineCrLf) out += "\r\n";
    return tsip_string(std::move(out));
  }
  if (!value.empty()) return tsip_string(name.str() + "=" + value.str());
  return name;
}

int TSIPParamList::Parse(const char* text, size_t) { return ParseView(detail::ViewOf(text)); }

int TSIPParamList::ParseView(std::string_view text) {
  Clear();
  if (!text.empty()) text.remove_prefix(1);
  while (true) {
    const size_t cut = text.find(';');
    const bool last = cut == npos;
    const std::string_view segment = last ? text : text.substr(0, cut);
    if (last && segment.empty()) return 1;  // a trailing ';'
    const size_t eq = segment.find('=');
    tsip_string name(segment.substr(0, eq));
    tsip_string value(eq == npos ? std::string_view() : segment.substr(eq + 1));
    if (name.empty() || (eq != npos && value.empty())) return 0;
    PercentDecode(name);
    PercentDecode(value);
    Append(TSIPParam(std::move(name), std::move(value)));
    if (last) return 1;
    text.remove_prefix(cut + 1);
  }
}

tsip_string TSIPParamList::Get(std::string_view name) const {
  for (const auto& item : items_) {
    if (detail::EqualsNoCase(item->name, name)) return item->value;
  }
  return tsip_string();
}

bool TSIPParamList::HasNonEmpty(std::string_view name) const { return !Get(name).empty(); }

}  // namespace TSIP
