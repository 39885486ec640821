#!/usr/bin/env python3
"""Prints where each Latin letter beyond ASCII stands in the words of each
language the code-page hint knows (platform/text/code_page_hint.cpp), and
how seldom each language writes each letter of ASCII:

  code_page_letter_places.py [LOCALE_DIR]

The words are those of the translations of the programs a Debian system
ships (LOCALE_DIR, /usr/share/locale by default: every LANG/LC_MESSAGES/*.mo
of the language and its near kin), read with Python's gettext. For each
letter a language writes beyond ASCII, nine digits, one for each place it may
stand in: at a word's start, after a vowel, after a consonant, each with the
word's end, a vowel or a consonant after it (start-end, start-vowel,
start-consonant, vowel-end, ..., consonant-consonant). A digit d says that the
letter stands there 2^d times less often than in its most frequent place, 9
never; a letter met fewer than 60 times is left out. Then for the letters a to
z the same digits against the languages' average. The hint's tables hold
what this printed on a Debian 12 system with its usual packages; translations
name programs, options and files in English too, which the language's own
rare letters of ASCII then seem less rare than they are.
"""
import collections
import gettext
import glob
import math
import os
import re
import sys
import unicodedata

# A letter beside one of these stands beside a vowel; beside any other
# letter, beside a consonant (y among them: Hungarian gy, ny, ty).
VOWELS = set("aeiouàáâãäåæèéêëìíîïòóôõöøùúûüýÿāăąēėęěīįıōőœūůűųǎ")
PLACES = ["SE", "SV", "SC", "VE", "VV", "VC", "CE", "CV", "CC"]
# The hint's languages: the locales whose translations are its words, and
# the letters it knows of it beyond ASCII.
LANGUAGES = {
    "German": (["de"], "üäöß"),
    "French": (["fr"], "éàèêçûùâîôœëïÿæü"),
    "Spanish": (["es", "gl"], "óíáéñúü"),
    "Portuguese": (["pt", "pt_BR"], "ãéáçíêóâúôõàü"),
    "Italian": (["it"], "àèùòéìíóîú"),
    "Catalan": (["ca"], "àéèíòóçúïü"),
    "Dutch": (["nl", "af"], "ëéêèïöôüáóûíú"),
    "Danish": (["da", "nb", "nn", "no"], "åøæéèêóòô"),
    "Swedish": (["sv"], "äåöéü"),
    "Icelandic": (["is"], "ðáíþóæöéúý"),
    "Faroese": (["fo"], "ðáíøóúæý"),
    "Finnish": (["fi"], "äöåšž"),
    "Estonian": (["et"], "äõüöšž"),
    "Albanian": (["sq"], "ëç"),
    "Turkish": (["tr"], "ıüşçğöâîû"),
    "Polish": (["pl"], "łóęśćżąńź"),
    "Czech": (["cs"], "íěýážšéčřůúóďťň"),
    "Slovak": (["sk"], "áíýčžéšúťľďóôäňĺŕ"),
    "Hungarian": (["hu"], "éáóöőíüúű"),
    "Croatian": (["hr", "bs", "sl"], "čšžćđ"),
    "Romanian": (["ro"], "ăîşţâșț"),
    "Latvian": (["lv"], "āīēšūņļžčķģ"),
    "Lithuanian": (["lt"], "ėųšžąįčūę"),
}
ASCII = "abcdefghijklmnopqrstuvwxyz"


def words_of(locale_dir, locales):
    """The words of the translations of the locales, in lower case."""
    for locale in locales:
        for catalog in glob.glob(os.path.join(locale_dir, locale, "LC_MESSAGES", "*.mo")):
            try:
                with open(catalog, "rb") as f:
                    texts = gettext.GNUTranslations(f)._catalog.values()
            except Exception:  # a catalog gettext cannot read is left out
                continue
            for text in texts:
                if not isinstance(text, str):
                    continue
                # printf conversions, addresses and options are no words
                text = re.sub(r"%[-0-9.*]*[a-zA-Z]|https?://\S+|--?[a-z][-a-z]*", " ", text)
                yield from re.findall(r"[^\W\d_]+", unicodedata.normalize("NFC", text).lower())


def digit(share, top):
    return 9 if share <= 0 else min(9, max(0, round(-math.log2(share / top))))


def main():
    locale_dir = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/locale"
    ascii_share = {}
    for language, (locales, letters) in LANGUAGES.items():
        places = collections.defaultdict(collections.Counter)
        ascii_count = collections.Counter()
        total = 0
        for word in words_of(locale_dir, locales):
            for i, letter in enumerate(word):
                total += 1
                if letter in ASCII:
                    ascii_count[letter] += 1
                    continue
                before = "S" if i == 0 else "V" if word[i - 1] in VOWELS else "C"
                after = "E" if i + 1 == len(word) else "V" if word[i + 1] in VOWELS else "C"
                places[letter][before + after] += 1
        ascii_share[language] = {a: ascii_count[a] / max(total, 1) for a in ASCII}
        shown = []
        for letter in letters:
            counted = places[letter]
            n = sum(counted.values())
            if n < 60:
                continue
            shares = [counted[p] / n for p in PLACES]
            shown.append("%s:%s" % (letter, "".join(str(digit(s, max(shares))) for s in shares)))
        print(language, " ".join(shown))
    average = {a: sum(s[a] for s in ascii_share.values()) / len(ascii_share) for a in ASCII}
    for language, shares in ascii_share.items():
        print(language, "ascii", "".join(str(digit(shares[a], average[a])) if shares[a] < average[a] else "0"
                                          for a in ASCII))


if __name__ == "__main__":
    main()
