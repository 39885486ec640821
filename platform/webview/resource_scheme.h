// The "res" address scheme of the browser: "res://MODULE/ID" shows the
// HTML resource ID of the started module whose file is MODULE.
#pragma once

namespace kvweb {
// Once, on the display thread, right after the display opened.
void RegisterResourceScheme();
}  // namespace kvweb
