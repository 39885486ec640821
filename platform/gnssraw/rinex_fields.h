// Fixed-column fields of RINEX lines, read and written exactly: numbers are
// parsed digit by digit (no locale, no rounding through binary floating
// point where the format is decimal), so a value written back keeps every
// digit it was read with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::gnssraw {

constexpr std::size_t kMaxLineLength = 4096;
constexpr std::size_t kMaxFileSize = std::size_t{1} << 30;

struct TextLine {
  std::string_view text;  // without CR / LF
  uint32_t number = 0;    // 1-based
};

// Splits at LF, dropping a CR before it. Fails (empty result, the number of
// the first overlong line in `overlongLine`) when a line exceeds 4 KiB.
std::vector<TextLine> SplitLines(std::string_view text, uint32_t& overlongLine);

// Columns [from, from + width) of a line; short lines read as blanks.
std::string_view Field(std::string_view line, std::size_t from, std::size_t width);
std::string_view Trim(std::string_view text);
bool IsBlank(std::string_view text);
std::string_view HeaderLabel(std::string_view line);  // columns 61..80, trimmed

std::optional<int64_t> ParseInteger(std::string_view field);
// A decimal number scaled by 10^decimals, exactly ("24767686.375", 3 ->
// 24767686375). More decimals than given are refused.
std::optional<int64_t> ParseScaled(std::string_view field, int decimals);
// Fortran D/E notation ("-2.793967723850D-09") or plain decimals.
std::optional<double> ParseReal(std::string_view field);

// Writes value / 10^decimals right-aligned in `width` characters; empty
// when it does not fit.
std::string FormatScaled(int64_t value, int decimals, int width);
// "%width.precisionE" with D as the exponent letter (D19.12).
std::string FormatFortranD(double value, int width, int precision);
// `text` padded with blanks (or cut) to exactly `width` characters.
std::string Pad(std::string_view text, std::size_t width);
// A header line: 60 columns of content, then the label.
std::string HeaderLine(std::string_view content, std::string_view label);

}  // namespace kv::gnssraw
