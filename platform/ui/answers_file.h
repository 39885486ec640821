// The answers file of the command-line host: scripted answers for the
// prompts of one run, one per line, each used once, in file order.
//
//   file    = [ BOM ] { line }         UTF-8 text; lines end with LF; a CR before it is
//                                      dropped; a UTF-8 byte order mark first is no part
//                                      of line 1. UTF-16 text (a byte order mark FF FE
//                                      or FE FF first, or a NUL byte in a line) and text
//                                      in a code page (a line that is no UTF-8) are
//                                      refused as a whole, saying so
//   line    = blank | comment | entry
//   comment = optional blanks, "#", anything
//   entry   = key "->" answer          blanks around key and answer are dropped
//   key     = "[" decimal id "]"       a prompt id, 1 to 2147483647
//           | caption                  any other text without "->"; matched exactly
//   answer  = button                   OK, Cancel, Yes, No, Abort, Retry, Ignore (any case)
//           | decimal number           a button or menu command id
//           | name "=" value           a dialog field; name not empty, value may be
//           | "press" blanks name      presses the button or check box of that name;
//                                      "press" in any case, the name without "="
//           | name                     the same without "press"
//           | "select" blanks name "=" value
//                                      clicks the list entry of that text
//           | "double-click" blanks name "=" value
//                                      double-clicks it ("select", "double-click"
//                                      in any case)
//   name    = text not starting with "="
//           | "#" decimal id           the control of that id
//           | "[" decimal id "]"       the innermost control of that id that
//                                      takes the value (a labelled row and the
//                                      field inside it share the id; value
//                                      fields have no names)
//
// A word that is a button ("OK") or a number answers as such, with or
// without "press"; to press an element named "press", write "press press".
// Typing into a list ("name=value") picks the entry of that text (exactly,
// else ignoring case; ";" between several in a list of several choices,
// nothing for none); into a list that renames its entries in place it
// renames the selected one. Tick lists and column choosers take the
// captions of the chosen items, ";" between them, in the order wanted.
// A name that fits nothing in the prompt (a message box has no names)
// cancels it with a warning, as any answer that does not fit.
//
// Example:
//   # confirm the delete, refuse the overwrite
//   Warning -> OK
//   Fatal Error -> Cancel
//   [5797] -> path=/data/job.xml
//   Processing Options -> press Use elevation mask
//   Processing Options -> Apply
//   Report Configuration -> #1000=Point Summary Report
//   Report Configuration -> 1002
//   Report Configuration -> select #1008=Daily
//   Report Configuration -> #1008=Survey report
//   Options -> Select=PostProcessed;Adjusted
//   Select Points -> [8003]=0.05
//   Select Points -> Clear current selection=true
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/prompt_script.h"

namespace kvui {

// Why `line` is no UTF-8 text ("the byte F6 (byte 37 of the line) is no
// part of UTF-8 text"); empty when it is.
std::string WhyNotUtf8(std::string_view line);

// Parses the whole text; on the first malformed line fills `error` with
// "line N: reason" and answers false.
bool ParseAnswers(std::string_view text, std::vector<ScriptedAnswer>* entries, std::string* error);

// Reads and parses the file and, only when all of it is valid, adds its
// entries to the prompt script.
bool LoadAnswersFile(const std::string& path, std::string* error);

}  // namespace kvui
