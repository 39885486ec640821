// Conveniences for driving the toolkit's objects in tests.
#pragma once

#include <string>

#include "platform/com/error_info.h"
#include "platform/com/memory.h"
#include "platform/com/stream.h"
#include "platform/soap/soap_toolkit.h"

namespace kv::soap::testing {

// Rewinds first, because writing leaves the position at the end, and leaves the stream at its end
// again.
inline std::string StreamText(IStream* stream) {
  std::string text;
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  char chunk[4096];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0) text.append(chunk, read);
  return text;
}

// GetErrorInfo hands over the thread's error object and clears it, so a description can be taken
// once.
inline std::string TakeErrorDescription() {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  return kv::ErrorDescriptionOf(info.Get());
}

inline std::string TextOf(IXMLDOMNode* node) {
  BSTR text = nullptr;
  if (node == nullptr || FAILED(node->get_text(&text))) return "<none>";
  // Taking the length from the BSTR keeps embedded zero characters.
  std::string out = Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
  SysFreeString(text);
  return out;
}

}  // namespace kv::soap::testing
