// The viewer's about box: the program's picture and version, the legal
// notice, the build date and the licence text of the application folder.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "platform/dialogs/edit_element.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/gdi/gdi.h"

namespace reportshow {

class CAboutDlg : public CElementDialog {
 public:
  // `program_path`: the file whose last write is the build date (the
  // running program by default); `licence_path`: the licence text
  // (license.txt of the application folder by default).
  explicit CAboutDlg(HWND parent, const std::string& program_path = {}, const std::string& licence_path = {});
  ~CAboutDlg() override;

  // Null when the licence could not be read.
  CEditDialogElem* GetLicenceElem() const { return licence_elem_; }
  const std::string& GetLicenceText() const { return licence_; }

  static constexpr int kRows = 7;
  static constexpr int kLicenceRow = 5;

 protected:
  bool OnInitDialog() override;

 private:
  // The program's picture at the system's small-icon size as the window's
  // small icon.
  void SetSmallIcon();

  CEditDialogElem* licence_elem_ = nullptr;
  std::string licence_;
  HICON small_icon_ = nullptr;  // freed with the dialog
};

// The running program's own file.
std::string ProgramPath();
// "Build date is: " and the long local date of the file's last write; empty
// when the file cannot be found or the date not formatted.
std::string BuildDateText(const std::string& program_path);
// `format` with "%#x" as the long date form of `when` (local time), the
// rest as strftime reads it; empty when the text does not fit 127
// characters.
std::string FormatLongDate(const std::string& format, std::time_t when);
// The file's bytes up to its first zero byte; none when it cannot be
// opened.
std::optional<std::string> ReadLicenceText(const std::string& path);

}  // namespace reportshow
