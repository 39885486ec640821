#include "platform/dialogs/print_sink.h"

#include <mutex>

namespace {

struct Sink {
  std::mutex mutex;
  std::vector<TPrintedDocument> documents;
};

Sink& TheSink() {
  static auto* sink = new Sink;
  return *sink;
}

}  // namespace

void KVPrintDocument(TPrintedDocument document) {
  std::lock_guard lock(TheSink().mutex);
  TheSink().documents.push_back(std::move(document));
}

std::vector<TPrintedDocument> KVPrintedDocuments() {
  std::lock_guard lock(TheSink().mutex);
  return TheSink().documents;
}

void KVResetPrintedDocuments() {
  std::lock_guard lock(TheSink().mutex);
  TheSink().documents.clear();
}
