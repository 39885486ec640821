#include "platform/text/reader_letters.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

#include "platform/text/utf8_letters.h"

namespace kv::text {
namespace {

// A character break iterator is costly to make and serves one thread at a
// time: each thread keeps its own.
class ThreadSegmenter {
 public:
  ThreadSegmenter() {
    UErrorCode status = U_ZERO_ERROR;
    breaks_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) breaks_.reset();
  }
  ~ThreadSegmenter() { utext_close(&text_); }
  ThreadSegmenter(const ThreadSegmenter&) = delete;
  ThreadSegmenter& operator=(const ThreadSegmenter&) = delete;

  // Appends where the letters of `run` (well-formed UTF-8, found at `base`
  // in the whole text) end; false when ICU could not take it.
  bool AddEnds(std::string_view run, size_t base, std::vector<size_t>& ends) {
    if (!breaks_) return false;
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&text_, run.data(), static_cast<int64_t>(run.size()), &status);
    breaks_->setText(&text_, status);
    if (U_FAILURE(status)) return false;
    for (int32_t end = breaks_->next(); end != icu::BreakIterator::DONE; end = breaks_->next())
      ends.push_back(base + static_cast<size_t>(end));
    return true;
  }

 private:
  std::unique_ptr<icu::BreakIterator> breaks_;
  UText text_ = UTEXT_INITIALIZER;
};

// Most names hold letters, each alone or followed by marks: Latin, Greek,
// Cyrillic, Chinese, Hebrew with its niqqud, Arabic with its harakat, an
// Indic letter with its vowel sign. For those Unicode's rules come down to
// three (GB3 to GB5, GB9 and GB9a, GB999 of UAX #29): a letter ends before
// each character but a mark (Grapheme_Cluster_Break Extend or SpacingMark),
// which stays with what it follows unless that is a control, and but a
// line feed after a carriage return. Every other character (a joiner, a
// virama that may link a conjunct, a Hangul jamo, a regional indicator, a
// prepended sign) leaves the run to ICU's segmenter. Answers whether the
// run was such, its ends added when it was.
bool AddEndsOfMarkedLetters(std::string_view run, size_t base, std::vector<size_t>& ends) {
  const size_t before = ends.size();
  auto last = U_GCB_CONTROL;  // what came before: nothing joins the run's first character
  for (size_t at = 0; at < run.size();) {
    char32_t code = 0;
    const size_t length = DecodeLetter(run, at, &code);
    UGraphemeClusterBreak kind = code == '\r'  ? U_GCB_CR
                                 : code == '\n' ? U_GCB_LF
                                 : code < 0x20 || code == 0x7F ? U_GCB_CONTROL
                                 : code < 0x80 ? U_GCB_OTHER
                                               : static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(
                                                     static_cast<UChar32>(code), UCHAR_GRAPHEME_CLUSTER_BREAK));
    const bool mark = kind == U_GCB_EXTEND || kind == U_GCB_SPACING_MARK;
    if (!mark && kind != U_GCB_OTHER && kind != U_GCB_CONTROL && kind != U_GCB_CR && kind != U_GCB_LF) break;
    if (mark && u_getCombiningClass(static_cast<UChar32>(code)) == 9) break;  // a virama
    const bool joined = (mark && last != U_GCB_CONTROL && last != U_GCB_CR && last != U_GCB_LF) ||
                        (kind == U_GCB_LF && last == U_GCB_CR);
    if (at != 0 && !joined) ends.push_back(base + at);
    last = kind;
    at += length;
    if (at == run.size()) {
      ends.push_back(base + at);
      return true;
    }
  }
  ends.resize(before);
  return false;
}

// The ends of the letters of a run of well-formed UTF-8 found at `base`.
void AddRunEnds(std::string_view run, size_t base, std::vector<size_t>& ends) {
  if (AddEndsOfMarkedLetters(run, base, ends)) return;
  thread_local ThreadSegmenter segmenter;
  const size_t before = ends.size();
  if (segmenter.AddEnds(run, base, ends)) return;
  // Without ICU's rules (their data missing), one character is one letter.
  ends.resize(before);
  for (size_t at = 0; at < run.size(); at += LetterStep(run, at)) ends.push_back(base + at + LetterStep(run, at));
}

}  // namespace

std::vector<size_t> ReaderLetterEnds(std::string_view text) {
  std::vector<size_t> ends;
  size_t start = 0;
  while (start < text.size()) {
    const size_t bad = FindInvalidUtf8(text.substr(start));
    const size_t end = bad == std::string_view::npos ? text.size() : start + bad;
    if (end > start) AddRunEnds(text.substr(start, end - start), start, ends);
    if (end < text.size()) ends.push_back(end + 1);
    start = end + 1;
  }
  return ends;
}

bool IsDefaultIgnorable(char32_t code) {
  return code >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(code), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

}  // namespace kv::text
