// The words a user reads when a chat message of his is not sent: a log
// line, and the history view's "Sent" cell.
#pragma once

#include <string>

// Why a message whose text holds a NUL character (U+0000) is not sent: no
// server takes such a text (a peer of the protocol would cut it there).
std::string NulCharacterWords();
