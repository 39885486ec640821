#include "collaboration/messages/not_sent_words.h"

std::string NulCharacterWords() {
  return "it holds a NUL character (U+0000), which no chat message may hold; without it the message goes";
}
