// How a text a Windows editor saved as "ANSI" (in the code page of its
// system) converts to UTF-8. Windows-1252 alone would turn a Hebrew file's
// נקודה into "ð÷åãä", a Turkish İSTANBUL into ÝSTANBUL and a Thai หมุด into
// "ËÁØ´", and name points no one has; so the bytes are read in each
// Windows code page of a script (Western European, Central European,
// Turkish, Baltic, Vietnamese, Hebrew, Arabic, Greek, Cyrillic, Thai) and
// in ISO-8859-2, the Central European page of Linux editors, and the
// likeliest readings are named, the likeliest first.
//
// Likely is judged word by word, as a reader would: a word of a page's
// script that its orthography allows (one script in a word, case only at
// its start or throughout, the accented letters of one language in a
// Latin word, a Vietnamese word one syllable with one tone mark, a Hebrew
// final letter only at a word's end, a Greek word with its one accent, a
// Cyrillic word without a run of five consonants, a Thai word beginning
// with a consonant or a vowel written before one, a mark only on a letter,
// ...) scores by how common its letters are; a word that no writer of the
// script would write scores as a garble, and so does one whose letters sit
// beside a symbol (the Ukrainian Ірпінь read in the Greek page is
// "²πο³νό", Їжак in the Hebrew one "¯זאך"). A page's Latin words are judged
// by the languages the page serves, each by its own letters (Polish in the
// Central European page, in the Baltic one and in ISO-8859-2) and by where
// each stands in its words (Czech ů ends them, Portuguese õ stands before
// e alone), so that a line of a few words is judged as a page of them is;
// the text as one of them with a word of another now and then: Polish of a Baltic
// Windows is words of one language in the Baltic page, of several in the
// Western and the Central European ones. Words end at spaces, punctuation
// and whatever of ASCII is no letter. The bytes of plain ASCII read alike
// in every page and count for none. Short words read as well in several
// scripts (the code "РП" is "ΠΟ" in the Greek page), so a text is judged
// whole: all of a file, all of a script that has come.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::text {

struct CodePageReading {
  const char* name;      // iconv's name: "WINDOWS-1255"
  const char* language;  // "Hebrew"
};

// The code pages among those above whose every byte of `bytes` has a
// letter, the likely one first (ties in the order Western European,
// Hebrew, Arabic, Greek, Cyrillic, Central European with Windows-1250
// before ISO-8859-2, Turkish, Baltic, Vietnamese, Thai); a page whose
// reading turns letters inside a word into symbols ("gę¶l±": Polish of
// ISO-8859-2 read in Windows-1250) comes after every page whose reading
// does not. Pages that read the bytes alike (German text reads the same in
// the Western European, Central European, Turkish, Baltic and Vietnamese
// pages) give one text: only the first of them is given.
std::vector<CodePageReading> CodePagesThatRead(std::string_view bytes);

// The hint for a text in a code page, for the parentheses after "... are
// read as UTF-8 text", naming the first three pages above: "its bytes read
// best as Hebrew, WINDOWS-1255: 'iconv -f WINDOWS-1255 -t UTF-8' converts
// it; they would also read as WINDOWS-1251 (Cyrillic) or WINDOWS-1252
// (Western European); text in another code page names that after -f".
// Where each page turns letters inside a word into symbols, it names none:
// "no code page it knows (...) reads its bytes as words: ...". The page it
// names first goes into `named_first` (iconv's name), where given: null
// where it names none.
std::string CodePageConversion(std::string_view bytes, const char** named_first = nullptr);

}  // namespace kv::text
