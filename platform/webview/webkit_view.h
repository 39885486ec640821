// A view of the browser engine (web_engine.h): WebKitGTK's view in a GTK
// window of its own, or alone for a program that packs it into its window.
#pragma once

#include <memory>

#include "platform/webview/web_engine.h"

namespace kvweb {

// On the display thread, once the display is open.
std::unique_ptr<TWebView::Impl> MakeWebKitView(const TWebView::TOptions& options);

}  // namespace kvweb
