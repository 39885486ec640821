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

// Whether each character of `run` is a letter of its own, as most names'
// characters are (Latin, Greek, Cyrillic or Chinese letters as they are
// usually typed, Hebrew and Arabic without their marks): those whose
// Grapheme_Cluster_Break is Other or a control, which no rule of UAX #29
// joins to one another but a carriage return to its line feed. A mark, a
// joiner, a Hangul jamo, a regional indicator or a prepended sign leaves
// the run to the segmenter. Its ends are added when it is.
bool AddEndsOfLoneCharacters(std::string_view run, size_t base, std::vector<size_t>& ends) {
  const size_t before = ends.size();
  for (size_t at = 0; at < run.size();) {
    char32_t code = 0;
    const size_t length = DecodeLetter(run, at, &code);
    if (code >= 0x80) {
      const auto kind = static_cast<UGraphemeClusterBreak>(
          u_getIntPropertyValue(static_cast<UChar32>(code), UCHAR_GRAPHEME_CLUSTER_BREAK));
      if (kind != U_GCB_OTHER && kind != U_GCB_CONTROL) {
        ends.resize(before);
        return false;
      }
    }
    at += length;
    if (code != '\r' || at == run.size() || run[at] != '\n') ends.push_back(base + at);
  }
  return true;
}

// The ends of the letters of a run of well-formed UTF-8 found at `base`.
void AddRunEnds(std::string_view run, size_t base, std::vector<size_t>& ends) {
  if (AddEndsOfLoneCharacters(run, base, ends)) return;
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
