// LOCAL SHIM until the platform's clipboard lands: the process-wide text
// (CF_TEXT) that the last Copy put on the clipboard.
#pragma once

#include <string>

namespace epochgrid {
void PutTextOnClipboard(const std::string& text);
std::string TextOnClipboard();
}  // namespace epochgrid
