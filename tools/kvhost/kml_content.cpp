#include "tools/kvhost/kml_content.h"

#include <libxml/xmlreader.h>

#include <cstring>

namespace kvhost {

std::optional<bool> KmlHoldsAnObject(const std::string& path) {
  // Read as a stream, so a file of 100,000 points costs no tree, and the
  // walk ends at the first placemark.
  xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (reader == nullptr) return std::nullopt;
  std::optional<bool> holds;
  bool root = true;
  int step = 0;
  while ((step = xmlTextReaderRead(reader)) == 1) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
    const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader));
    if (name == nullptr) continue;
    if (root) {
      root = false;
      if (std::strcmp(name, "kml") != 0) break;
      holds = false;
    } else if (std::strcmp(name, "Placemark") == 0) {
      holds = true;
      break;
    }
  }
  // A file that does not read to its end is no answer.
  if (step < 0) holds.reset();
  xmlFreeTextReader(reader);
  return holds;
}

}  // namespace kvhost
