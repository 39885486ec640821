#include "platform/objcore/rc_strings.h"

YString LoadRCString(HINSTANCE instance, uint32_t id, LANGID lang) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (FAILED(FindResource(instance, "STRING", id, lang, &data, &size)) || data == nullptr) return {};
  return YString(reinterpret_cast<const char*>(data), size);
}

YString LoadRCString(HINSTANCE instance, uint32_t id, LANGID lang, const char*) {
  return LoadRCString(instance, id, lang);
}
