// Any bytes as the reference-data service's answer, read the way the web
// service client reads what its connector received: the SOAP reader loads
// it, a fault becomes the error description, the result's "Files" become
// found files field by field, and each file's ftp address is made.
// Whatever the bytes, the read ends with a result code, the files it
// appended are whole (ports within 16 bits, sizes and intervals saturated,
// times within their fields), an address is within its bound and the
// shown one carries no login, and nothing leaks or reads out of bounds.
//
// Seeds: answers the loopback test service builds with zeep from
// ../tests/reference_data_service.wsdl (files namespaced and plain, is_debug
// with user fields, none, no result, a fault, a "Files" lacking a field),
// written by soap_service_judge.py's answer_envelope.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/error_info.h"
#include "platform/com/stream.h"
#include "processing/results/autoimport/found_file_address.h"
#include "processing/results/autoimport/web_service_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ComPtr<IStream> answer;
  if (FAILED(CreateMemoryStream(data, size, &answer))) return 0;
  std::vector<TFoundFile> files;
  const HRESULT hr = CNetImportService::ReadResponseStream(answer.Get(), files);
  if (hr != S_OK && SUCCEEDED(hr)) std::abort();  // a read either succeeds or says why it failed
  for (const TFoundFile& file : files) {
    // Touch every text so a dangling or unterminated one shows.
    const size_t length = file.path.size() + file.filename.size() + file.network_name.size() +
                    file.server.address.size() + file.server.username.size() + file.server.pass.size() +
                    file.point.pnt_name.size();
    if (!file.server.is_debug && (!file.server.username.empty() || !file.server.pass.empty())) std::abort();
    // The fields are separate elements, so their texts come from separate
    // parts of the answer; a one-byte code page takes at most three bytes
    // of UTF-8 a character.
    if (length > 3 * size) std::abort();
    // The ftp address the import session makes of it: never longer than
    // its bound, and the shown one never carries a login.
    std::string address;
    if (FormatFoundFileAddress(file, false, &address) == S_OK &&
        (address.size() > kMaxFtpAddress || address.find('@') < address.find('/', 6)))
      std::abort();
    if (FormatFoundFileAddress(file, true, &address) == S_OK && address.size() > kMaxFtpAddress) std::abort();
  }
  SetErrorInfo(0, nullptr);
  return 0;
}
