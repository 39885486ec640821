// Any bytes as a report item file, composed into an HTML report and into a
// Word report: both must come out as well-formed XML (what the viewer, the
// word processor and xmllint read), however the item is encoded.
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/objcore/app_folders.h"
#include "platform/reportcore/report_doc.h"
#include "platform/reportcore/report_html.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/kvfuzz-compose-XXXXXX";
    std::string made = mkdtemp(pattern) ? pattern : "/tmp";
    // A picture an item may name, and styles to inline.
    std::ofstream(made + "/P.bmp", std::ios::binary) << std::string("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0", 14) << std::string(44, '\0');
    mkdir((made + "/reports").c_str(), 0700);
    std::ofstream(made + "/reports/report.css") << "td.fail { color: red; }\n";
    SetAppDir(made + "/");
    return made;
  }();
  return folder;
}

void Quiet(void*, const char*, ...) {}

// The composed file read by a strict XML parser, namespaces included.
void MustBeWellFormed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  const bool good = doc != nullptr && ctxt->wellFormed && ctxt->nsWellFormed;
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  if (!good) {
    std::fprintf(stderr, "composed report is not well-formed: %s\n", path.c_str());
    std::abort();
  }
}

// The first byte chooses how the rest is stored: as it is, UTF-16LE with or
// without its mark (each byte widened), or UTF-8 after its mark.
std::string Encoded(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string wide;
  switch (data[0] % 4) {
    case 1:
      wide = "\xFF\xFE";
      [[fallthrough]];
    case 2:
      for (char c : rest) wide += c, wide += '\0';
      return wide;
    case 3:
      return "\xEF\xBB\xBF" + rest;
    default:
      return rest;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xmlSetGenericErrorFunc(nullptr, Quiet);
  const std::string& folder = Folder();
  const std::string item = folder + "/ITM.tmp";
  std::ofstream(item, std::ios::binary | std::ios::trunc) << Encoded(data, size);
  const std::string html = folder + "/KVR.htm";
  const std::string word = folder + "/KVRW.htm";
  std::remove(html.c_str());
  std::remove(word.c_str());
  if (ReportHtml(html).Compose("Fuzz & <title>", {item}) == S_OK) MustBeWellFormed(html);
  if (ReportDoc(word, folder + "/reports/missing.dot").Compose({item}) == S_OK) MustBeWellFormed(word);
  return 0;
}
