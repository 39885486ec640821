/*
 * Converts text between UTF-8, the peer's code page and UTF-16LE through iconv. One loop, Convert,
 * does the work; its callers differ in the replacement text and in the step function that says how
 * far to move past input iconv refuses. The constructor settles the code page name and tests once
 * whether ASCII passes unchanged, and the instance methods then return ASCII text without opening
 * iconv. Holds and Lacking run the same conversion but look only at the count of replacements.
 */
#include "transport/message/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace TSIP {
namespace {

// Converts with one replacement per input sequence iconv refuses; `step`
// tells how many input bytes such a sequence takes. `replaced`, when
// given, counts the replacements.
std::string Convert(const char* to, const char* from, const std::string& input, const std::string& replacement,
                    size_t (*step)(const char*, size_t), size_t* replaced = nullptr) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return input;
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // iconv may have converted some characters before it stopped, so the output is taken before
    // the error is looked at.
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r != static_cast<size_t>(-1)) break;
    // A full buffer is no fault of the input: in and inLeft already stand where iconv stopped, and
    // the next round goes on from there.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: an unconvertible or cut sequence.
    const size_t skip = step(in, inLeft);
    in += skip;
    inLeft -= skip;
    out += replacement;
    if (replaced != nullptr) ++*replaced;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

// Needs at least one byte left, and returns at least 1, so Convert moves on. A sequence broken by
// a foreign byte ends before it: for E2 82 41 the lead byte promises 3, but 41 is no continuation
// byte, so the result is 2 and the "A" survives.
size_t Utf8SequenceLength(const char* p, size_t left) {
  const auto lead = static_cast<unsigned char>(*p);
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (n > left) n = left;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return i;
  }
  return n;
}

size_t OneByte(const char*, size_t) { return 1; }
size_t TwoBytes(const char*, size_t left) { return left < 2 ? left : 2; }

bool Known(const std::string& name) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Skips all that is left, so the first refusal ends the conversion. The result is then shorter
// than the ASCII input, and the constructor's comparison fails.
size_t NoStep(const char*, size_t left) { return left; }

}  // namespace

TCodePage::TCodePage(std::string name) : name_(Known(name) ? std::move(name) : kDefaultPeerCodePage) {
  // Asked of iconv once, not assumed from the name: UTF-16, UTF-7 or the
  // ISO-2022 families write some ASCII otherwise.
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
  asciiAsIs_ = Convert("UTF-8", name_.c_str(), ascii, std::string(), NoStep) == ascii &&
               Convert(name_.c_str(), "UTF-8", ascii, std::string(), NoStep) == ascii;
}

std::string TCodePage::ToPeer(const std::string& utf8) const {
  if (asciiAsIs_ && IsAscii(utf8)) return utf8;
  return Convert(name_.c_str(), "UTF-8", utf8, "?", Utf8SequenceLength);
}

std::string TCodePage::FromPeer(const std::string& bytes) const {
  if (asciiAsIs_ && IsAscii(bytes)) return bytes;
  return Convert("UTF-8", name_.c_str(), bytes, "\xEF\xBF\xBD", OneByte);
}

bool TCodePage::Holds(const std::string& utf8) const {
  if (asciiAsIs_ && IsAscii(utf8)) return true;
  size_t replaced = 0;
  Convert(name_.c_str(), "UTF-8", utf8, std::string(), Utf8SequenceLength, &replaced);
  return replaced == 0;
}

std::string TCodePage::Lacking(const std::string& utf8) const {
  std::vector<std::string> lacking;
  for (size_t at = 0; at < utf8.size();) {
    // The text is cut with the same function Convert uses for its skips, and each character is
    // converted alone to learn which ones are refused.
    const size_t length = Utf8SequenceLength(utf8.data() + at, utf8.size() - at);
    const std::string character = utf8.substr(at, length);
    at += length;
    if (asciiAsIs_ && IsAscii(character)) continue;
    size_t replaced = 0;
    Convert(name_.c_str(), "UTF-8", character, std::string(), Utf8SequenceLength, &replaced);
    if (replaced == 0) continue;
    bool named = false;
    // A repeated character is listed once: two equal Cyrillic letters under WINDOWS-1252 give one
    // entry.
    for (const std::string& seen : lacking) named = named || seen == character;
    if (!named) lacking.push_back(character);
  }
  std::string joined;
  for (const std::string& character : lacking) joined += (joined.empty() ? "" : ", ") + character;
  return joined;
}

std::string TCodePage::ToUtf16(const std::string& utf8) {
  return Convert("UTF-16LE", "UTF-8", utf8, std::string("\xFD\xFF", 2), Utf8SequenceLength);
}

std::string TCodePage::FromUtf16(const std::string& bytes) {
  // Clearing the lowest bit of the size rounds it down to whole 16-bit units: 5 bytes become 4.
  const std::string even = bytes.substr(0, bytes.size() & ~size_t{1});
  return Convert("UTF-8", "UTF-16LE", even, "\xEF\xBF\xBD", TwoBytes);
}

}  // namespace TSIP
