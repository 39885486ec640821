#pragma once
// Last occurrence of a character in a multibyte string, as the file helpers
// and the messaging transport need it for cutting paths: a trail byte of a
// double-byte character is never taken for the character searched.
#include <cstdint>


// Code pages whose lead bytes StrRChr knows. Any other number is read as a
// single-byte code page.
constexpr uint32_t kCodePageUtf8 = 65001;
constexpr uint32_t kCodePageShiftJis = 932;
constexpr uint32_t kCodePageGbk = 936;
constexpr uint32_t kCodePageKorean = 949;
constexpr uint32_t kCodePageBig5 = 950;

// The code page of the text this process keeps in its own strings (paths,
// YString): UTF-8.
constexpr uint32_t kProcessCodePage = kCodePageUtf8;

// The character is a single byte (<= 0xFF) or a double-byte character written
// as lead * 256 + trail. Returns null when it does not occur.
const char* StrRChr(const char* text, uint32_t character, uint32_t codePage);
inline const char* StrRChr(const char* text, uint32_t character) {
  return StrRChr(text, character, kProcessCodePage);
}
inline char* StrRChr(char* text, uint32_t character) {
  return const_cast<char*>(StrRChr(static_cast<const char*>(text), character, kProcessCodePage));
}

