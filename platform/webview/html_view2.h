// The HTML view of programs that show one document in a window of their
// own (the report viewer): the class library's HTML view with the standard
// document commands, its browser packed into the program's GTK window
// (GetBrowser()->NativeWidget()) and page scripts off, since what it shows
// are documents.
#pragma once

#include <string>

#include "platform/webview/html_view.h"

// The class library's standard command ids the view answers.
inline constexpr int32_t ID_FILE_SAVE_AS = 57604;
inline constexpr int32_t ID_FILE_PAGE_SETUP = 57605;
inline constexpr int32_t ID_FILE_PRINT_SETUP = 57606;
inline constexpr int32_t ID_FILE_PRINT = 57607;
inline constexpr int32_t ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr int32_t ID_EDIT_COPY = 57634;
inline constexpr int32_t ID_EDIT_PASTE = 57637;
inline constexpr int32_t ID_EDIT_SELECT_ALL = 57642;
inline constexpr int32_t ID_APP_ABOUT = 57664;
inline constexpr int32_t ID_APP_EXIT = 57665;

class CHtmlView2 : public CHtmlView {
 public:
  // The page shown before any document: an empty one.
  static constexpr const char* kHomePage = "about:blank";
  static constexpr int kSaveTimeoutMs = 30000;
  static constexpr int kPrintTimeoutMs = 60000;

  // Opens a document. A text with a URI scheme ("file:", "http:" ...) is
  // opened as it is; any other text is a path, taken against the current
  // folder. A name that leads nowhere shows the browser's error page.
  void Navigate(const std::string& target);
  using CHtmlView::Navigate;
  // Stops the navigation under way.
  void Stop();
  void GoHome();

  // The standard command `id` (save as, page set-up, print, print preview,
  // copy, paste, select all); false for any other command.
  virtual bool OnCmdMsg(int32_t id);

  // What the commands do, without their dialogs.
  bool SaveDocumentAs(const std::string& path);
  bool PrintToPdf(const std::string& pdf_path);
  // The visible part of the page as a PNG file.
  bool SaveSnapshot(const std::string& png_path);

  // The address Navigate opens for `target`.
  static std::string NavigableUri(const std::string& target);

 protected:
  std::unique_ptr<kvweb::TWebView> MakeBrowser(const CRect& rect) override;

 private:
  // Save As: asks for a file, then saves the document there.
  void OnFileSaveAs();
};
