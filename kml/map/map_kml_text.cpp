#include "kml/map/map_kml_text.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace kml_map {
namespace {
constexpr uint64_t kNanosPerSecond = 1'000'000'000;

void AppendFixed6(std::string& out, double value) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
  // Only a value too long for 64 characters fails: far beyond any
  // coordinate, and then no number is better than a wrong one.
  if (result.ec == std::errc()) out.append(buffer.data(), result.ptr);
}

}  // namespace

TGPSTimeNS EndOfSpan(const TGPSTimeNS& start, const TGPSTimeNS& span) {
  const uint64_t nanos = uint64_t{start.Nanoseconds()} + span.Nanoseconds();
  const uint64_t seconds = uint64_t{start.Seconds()} + span.Seconds() + nanos / kNanosPerSecond;
  return TGPSTimeNS(static_cast<uint32_t>(std::min<uint64_t>(seconds, UINT32_MAX)),
                    static_cast<uint32_t>(nanos % kNanosPerSecond));
}

std::string FormatModuleText(std::string_view format, std::initializer_list<TFormatArg> args) {
  std::string out;
  out.reserve(format.size() + 64);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    const char kind = format[i + 1];
    if (kind == '%') {
      out.push_back('%');
      ++i;
    } else if ((kind == 's' || kind == 'f') && next != args.end()) {
      if (next->is_number) {
        AppendFixed6(out, next->number);
      } else {
        out.append(next->text);
      }
      ++next;
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace kml_map
