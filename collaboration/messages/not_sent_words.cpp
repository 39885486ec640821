#include "collaboration/messages/not_sent_words.h"

std::string GroupedNumber(size_t value) {
  std::string digits = std::to_string(value);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string TooLongWords(bool code_page, const std::string& code_page_name, size_t characters, size_t most,
                         size_t fitting, bool wide) {
  // Characters, not letters: a letter a reader sees may be several (क्षे
  // is four, an é typed as e and a combining accent two), and a datagram's
  // room is counted in characters. As many too many as must go from its end.
  const size_t excess = characters > fitting ? characters - fitting : 0;
  const std::string kind = code_page ? "in the code page " + code_page_name + " (such as English or German)"
                                     : "with characters the code page " + code_page_name +
                                           " cannot hold (such as Greek or Chinese) goes as UTF-16 and";
  const std::string holds =
      wide ? ", each character beyond the basic plane (such as an emoji) taking the room of two: this one holds " +
                 GroupedNumber(characters) + ", of which the first " + GroupedNumber(fitting) + " fit"
           : ", and this one holds " + GroupedNumber(characters);
  return "it is too long for one datagram by " + GroupedNumber(excess) +
         (excess == 1 ? " character" : " characters") + ": a message " + kind + " holds at most " +
         GroupedNumber(most) + " characters" + holds;
}

std::string NulCharacterWords() {
  return "it holds a NUL character (U+0000), which no chat message may hold; without it the message goes";
}
