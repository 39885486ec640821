/*
 * Turns paths into addresses the browser can open and the standard command ids into calls on the
 * browser. The one-argument Navigate, which GoHome also uses, sends its target through
 * NavigableUri before the base class opens it. The browser comes from the MakeBrowser override;
 * until it exists GetBrowser() is null, and the commands, Stop, the saves and the PDF print do
 * nothing or return false. The Save As command builds its dialog here and ends in SaveDocumentAs,
 * which can also be called without a dialog.
 */
#include "platform/webview/html_view2.h"

#include <gtk/gtk.h>

#include "platform/webview/web_view.h"

namespace {

// RFC 3986: a letter, then letters, digits, "+", "-" or ".", then ":". One
// letter before the colon is a drive, not a scheme.
bool HasUriScheme(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2 || !g_ascii_isalpha(text[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string CHtmlView2::NavigableUri(const std::string& target) {
  // An empty text goes through untouched; made absolute, it would become the current folder.
  if (target.empty() || HasUriScheme(target)) return target;
  gchar* absolute = g_canonicalize_filename(target.c_str(), nullptr);
  gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
  g_free(absolute);
  std::string out = uri != nullptr ? uri : target;
  g_free(uri);
  return out;
}

std::unique_ptr<kvweb::TWebView> CHtmlView2::MakeBrowser(const CRect& rect) {
  kvweb::TWebView::TOptions options;
  options.width = rect.Width();
  options.height = rect.Height();
  options.own_window = false;
  options.page_scripts = false;
  return kvweb::TWebView::Create(options);
}

void CHtmlView2::Navigate(const std::string& target) {
  CHtmlView::Navigate(NavigableUri(target).c_str(), 0, nullptr, nullptr, nullptr, 0);
}

void CHtmlView2::Stop() {
  if (GetBrowser() != nullptr) GetBrowser()->Stop();
}

void CHtmlView2::GoHome() { Navigate(kHomePage); }

// True means the id is one of the view's, even when there is no browser to act on it; false leaves
// the command to the caller.
bool CHtmlView2::OnCmdMsg(int32_t id) {
  kvweb::TWebView* browser = GetBrowser();
  switch (id) {
    case ID_FILE_SAVE_AS:
      if (browser != nullptr) OnFileSaveAs();
      return true;
    case ID_FILE_PAGE_SETUP:
      if (browser != nullptr) browser->RunPageSetupDialog();
      return true;
    case ID_FILE_PRINT:
    // The browser has no print preview of its own; GTK's would start
    // another program. The print dialog serves both.
    case ID_FILE_PRINT_PREVIEW:
      if (browser != nullptr) browser->RunPrintDialog();
      return true;
    case ID_EDIT_COPY:
      if (browser != nullptr) browser->ExecuteEditingCommand("Copy");
      return true;
    case ID_EDIT_PASTE:
      if (browser != nullptr) browser->ExecuteEditingCommand("Paste");
      return true;
    case ID_EDIT_SELECT_ALL:
      if (browser != nullptr) browser->ExecuteEditingCommand("SelectAll");
      return true;
    default:
      return false;
  }
}

bool CHtmlView2::SaveDocumentAs(const std::string& path) {
  return GetBrowser() != nullptr && GetBrowser()->SaveMainResource(path, kSaveTimeoutMs);
}

bool CHtmlView2::PrintToPdf(const std::string& pdf_path) {
  return GetBrowser() != nullptr && GetBrowser()->PrintToPdf(pdf_path, kPrintTimeoutMs);
}

bool CHtmlView2::SaveSnapshot(const std::string& png_path) {
  return GetBrowser() != nullptr && GetBrowser()->SaveScreenshot(png_path, kSaveTimeoutMs);
}

void CHtmlView2::OnFileSaveAs() {
  // The browser is used unchecked here, so callers test for it first, as OnCmdMsg does.
  GtkWidget* widget = GTK_WIDGET(GetBrowser()->NativeWidget());
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GtkWidget* chooser = gtk_file_chooser_dialog_new("Save As", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                                   GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                   "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  // Offer the document's own name.
  gchar* name = g_path_get_basename(GetBrowser()->Uri().c_str());
  // An empty address has the base name ".", which is no more use as a file name than the blank
  // page's.
  if (name != nullptr && g_strcmp0(name, "about:blank") != 0 && g_strcmp0(name, ".") != 0) {
    // Null for a malformed escape; the name is then offered still escaped.
    gchar* unescaped = g_uri_unescape_string(name, nullptr);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), unescaped != nullptr ? unescaped : name);
    g_free(unescaped);
  }
  g_free(name);
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool saved = path != nullptr && SaveDocumentAs(path);
    gtk_widget_destroy(chooser);
    // Cleared so that the last line, which serves the cancelled dialog, does not destroy it twice.
    chooser = nullptr;
    if (path != nullptr && !saved) {
      GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                              GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "The page could not be saved as %s.",
                                              path);
      gtk_dialog_run(GTK_DIALOG(box));
      gtk_widget_destroy(box);
    }
    g_free(path);
  }
  if (chooser != nullptr) gtk_widget_destroy(chooser);
}
