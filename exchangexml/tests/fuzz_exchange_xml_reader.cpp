// Feeds arbitrary bytes to the reader as a file and reads every attribute
// back through the typed getters, as the importers would.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/exchange_xml_schema.h"

namespace {

void ReadValues(const TExchangeXMLElement& element) {
  for (const auto& [id, text] : element.Attributes()) {
    (void)element.GetInt(id, 0x7FFFFFFF);
    (void)element.GetDouble(id, 0);
    (void)element.GetTime(id);
    std::vector<double> numbers;
    element.GetDoubleList(id, numbers);
    std::vector<YString> texts;
    element.GetTextList(id, texts);
  }
  for (const auto& child : element.Children()) ReadValues(*child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_exchange_xml_" + std::to_string(getpid()) + ".xml";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  TExchangeXMLElement root(kXmlRData);
  if (ExchangeXMLFileReader(path, root) == S_OK) {
    ReadValues(root);
    (void)ComposeExchangeXMLDocument(root);
  }
  return 0;
}
