#include "collaboration/messages/not_sent_words.h"

std::string GroupedNumber(size_t value) {
  std::string digits = std::to_string(value);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string TooLongWords(bool code_page, const std::string& code_page_name, size_t letters, size_t most) {
  const size_t excess = letters > most ? letters - most : 0;
  const std::string kind = code_page ? "in the code page " + code_page_name + " (such as English or German)"
                                     : "with letters the code page " + code_page_name +
                                           " cannot hold (such as Greek or Chinese) goes as UTF-16 and";
  return "it is too long for one datagram by " + GroupedNumber(excess) + (excess == 1 ? " letter" : " letters") +
         ": a message " + kind + " holds at most " + GroupedNumber(most) + " letters, and this one holds " +
         GroupedNumber(letters);
}
