// Printing without a printer: a printed document (its title and its lines)
// goes to the process's print sink, which keeps every document in order so
// that tests and the command-line host can read what was printed.
#pragma once

#include <string>
#include <vector>

struct TPrintedDocument {
  std::string title;
  std::vector<std::string> lines;
};

void KVPrintDocument(TPrintedDocument document);
std::vector<TPrintedDocument> KVPrintedDocuments();
void KVResetPrintedDocuments();
