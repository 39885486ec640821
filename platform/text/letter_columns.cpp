#include "platform/text/letter_columns.h"

#include <wchar.h>

#include "platform/text/reader_letters.h"
#include "platform/text/utf8_letters.h"
#include "platform/text/utf8_locale.h"

namespace kv::text {
namespace {

// The columns of the letter or lone byte at `at`, and its length in *step.
size_t ColumnsAt(std::string_view text, size_t at, size_t* step) {
  char32_t code = 0;
  const size_t length = DecodeLetter(text, at, &code);
  *step = length != 0 ? length : LetterStep(text, at);
  return length != 0 ? LetterColumns(code) : 1;
}

}  // namespace

size_t LetterColumns(char32_t code) {
  if (code >= 0x20 && code < 0x7F) return 1;
  // wcwidth reads the calling thread's locale: this thread's is set to the
  // UTF-8 one for the call alone.
  const locale_t before = uselocale(Utf8Locale());
  const int width = wcwidth(static_cast<wchar_t>(code));
  uselocale(before);
  return width < 0 ? 1 : static_cast<size_t>(width);
}

size_t TextColumns(std::string_view text) {
  size_t columns = 0;
  for (size_t at = 0, step = 0; at < text.size(); at += step) columns += ColumnsAt(text, at, &step);
  return columns;
}

std::string_view CutToColumns(std::string_view text, size_t columns) {
  size_t end = 0, used = 0;
  for (const size_t letter_end : ReaderLetterEnds(text)) {
    const size_t more = TextColumns(text.substr(end, letter_end - end));
    if (more != 0 && used + more > columns) break;
    used += more;
    end = letter_end;
  }
  return text.substr(0, end);
}

std::string CutToColumnsWithMark(std::string_view text, size_t columns, std::string_view mark) {
  if (TextColumns(text) <= columns) return std::string(text);
  const size_t mark_columns = TextColumns(mark);
  if (mark_columns >= columns) return std::string(CutToColumns(mark, columns));
  std::string cut(CutToColumns(text, columns - mark_columns));
  cut += mark;
  return cut;
}

}  // namespace kv::text
