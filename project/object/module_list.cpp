/*
 * Turns a text file into list entries through one fixed buffer, adding to whatever the vector
 * holds.
 */
#include "project/object/module_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/com/com.h"

HRESULT ReadModuleList(const YString& path, std::vector<YString>& entries) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  // EIO stands in for a zero errno, which would convert to S_OK.
  if (file == nullptr) return HRESULT_FROM_WIN32(static_cast<uint32_t>(errno != 0 ? errno : EIO));
  char buffer[255];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    // Without a line end, this just overwrites the terminator.
    buffer[std::strcspn(buffer, "\r\n")] = '\0';
    entries.emplace_back(buffer);
  }
  std::fclose(file);
  return S_OK;
}
