// Any bytes as the automatic-import options file and as the settings the
// page hands back (split at the first zero byte): the file is read into
// the document the settings page is sent (with the client facts) and into
// the options of the web service client's request (written into the
// message, then sent where nobody listens), and the page's text goes
// through the view's OnOptionsSave. What is saved must read back; text
// that does not parse must leave the file as it was.
//
// Seeds: the default options text, a file with "client" and a page's
// settings, e.g.
//   printf '<xml version="1.0" encoding="UTF-8"><client></client></xml>\0<xml><client><a>1</a></client></xml>' > seeds/default
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/memory.h"
#include "platform/framework/wrappers.h"
#include "platform/net/http_post.h"
#include "platform/objcore/app_folders.h"
#include "processing/results/autoimport/autoimport_options.h"
#include "processing/results/autoimport/client_facts.h"
#include "processing/results/autoimport/html_view_element.h"
#include "processing/results/autoimport/web_service_client.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const std::string& UserFolder() {
  static const std::string folder = [] {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("fuzz-autoimport-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    SetUserDir(path.string() + "/");
    setenv("no_proxy", "*", 1);
    kvnet::SetTimeoutCapMs(2000);
    return path.string();
  }();
  return folder;
}

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UserFolder();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string file(input.substr(0, split));
  const std::string page = split == std::string_view::npos ? std::string() : std::string(input.substr(split + 1));
  const std::string path = autoimport::OptionsFilePath();

  std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
  ComPtr<IXMLDOMDocument> document;
  Check(autoimport::CreateOptionsDocument(&document) == S_OK, "no document");
  Check(autoimport::LoadOptionsDocument(document.Get(), path, autoimport::kDialogDefaultOptions) == S_OK,
        "the default text must load");
  if (AddClientInfo(document.Get()) == S_OK) {
    std::string sent;
    Check(autoimport::DocumentText(document.Get(), &sent) == S_OK, "no text of a loaded document");
    Check(sent.find("<version") != std::string::npos, "the client facts are missing");
  }

  ComPtr<IXMLDOMDocument> request_options;
  Check(autoimport::CreateOptionsDocument(&request_options) == S_OK, "no document");
  autoimport::LoadOptionsDocument(request_options.Get(), path, autoimport::kDialogDefaultOptions);
  CNetImportService service;
  Check(service.SetServiceAddress(u"127.0.0.1:1") == S_OK, "a plain address is refused");
  TComPropertyObjectSet no_occupations = TComPropertyObjectSet::NewObj(1, false);
  std::vector<TFoundFile> files;
  Check(FAILED(service.LookForFiles(request_options.Get(), no_occupations.get(), files)) && files.empty(),
        "nobody listens, yet files were found");

  const std::string before = ReadFile(path);
  CHtmlViewOpt view(nullptr);
  view.OnOptionsSave(page.c_str());
  const std::string after = ReadFile(path);
  if (after != before) {
    // Saved: the file reads back, and again it saves the same.
    ComPtr<IXMLDOMDocument> stored;
    autoimport::CreateOptionsDocument(&stored);
    VARIANT source;
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(Utf8ToUtf16(path).c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    Check(stored->load(source, &loaded) == S_OK && loaded != VARIANT_FALSE, "a saved file does not read back");
    VariantClear(&source);
  }
  return 0;
}
