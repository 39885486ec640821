#include "viewer/about_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "framework/module/module_instance.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/gtk/icon_element.h"
#include "platform/objcore/app_folders.h"
#include "viewer/viewer_ids.h"
#include "viewer/viewer_strings.h"

namespace reportshow {
namespace {

// The licence field: multi-line, scrolling vertically, read-only, in a
// child window with a vertical scroll bar.
constexpr uint32_t kLicenceStyle = 0x50200844;
constexpr size_t kMaxDateText = 127;

// The long date form, as an English system writes it ("Sunday, December
// 13, 2026").
constexpr char kLongDate[] = "%A, %B %-d, %Y";

}  // namespace

std::string ProgramPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string FormatLongDate(const std::string& format, std::time_t when) {
  std::string pattern;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 2, "%%") == 0) {
      pattern += "%%";
      ++i;
    } else if (format.compare(i, 3, "%#x") == 0) {
      pattern += kLongDate;
      i += 2;
    } else {
      pattern += format[i];
    }
  }
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return {};
  char text[kMaxDateText + 1];
  const size_t length = std::strftime(text, sizeof text, pattern.c_str(), &local);
  return std::string(text, length);
}

std::string BuildDateText(const std::string& program_path) {
  struct stat info {};
  if (program_path.empty() || stat(program_path.c_str(), &info) != 0) return {};
  return FormatLongDate(ViewerString(IDS_BUILD_DATE), info.st_mtime);
}

std::optional<std::string> ReadLicenceText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

CAboutDlg::CAboutDlg(HWND parent, const std::string& program_path, const std::string& licence_path)
    : CElementDialog(parent, ViewerString(IDS_ABOUTBOX), GetModuleInstance(), true, 2000) {
  HINSTANCE instance = GetModuleInstance();
  auto text = [instance](const std::string& line) { return new CStaticDialogElem(line, -1, 0, instance); };

  CContainerDialogElem& root = GetRoot();
  root.SetRowsCount(kRows);
  root.AddItem(new CIconDialogElem("", IDR_MAINFRAME, false, instance), 0, 0.5, false);
  root.AddItem(text(ViewerString(IDS_VERSION)), 0, 0.5, false);
  for (int32_t line = 0; line < 3; ++line)
    root.AddItem(text(ViewerString(IDS_LEGAL_1 + static_cast<uint32_t>(line))), 1 + line, 1, false);
  root.AddItem(text(BuildDateText(program_path.empty() ? ProgramPath() : program_path)), 4, 0.6, false);

  std::optional<std::string> licence =
      ReadLicenceText(licence_path.empty() ? GetAppDir() + "license.txt" : licence_path);
  if (licence) {
    licence_ = std::move(*licence);
    licence_elem_ = new CEditDialogElem("", IDC_LICENCE, 0, instance, kLicenceStyle);
    licence_elem_->SetNormalSize(CSize{400, 16});
    root.AddItem(licence_elem_, kLicenceRow, 1, false);
  }
  root.AddItem(new CButtonDialogElem(ViewerString(IDS_OK), IDOK, 0, instance), 6, 1, false);
  for (int32_t row = 0; row < kRows; ++row) {
    if (row != kLicenceRow) root.SetRowPerCent(row, 0.0);
  }
  if (licence_elem_ != nullptr) root.SetRowPerCent(kLicenceRow, 1.0);
}

bool CAboutDlg::OnInitDialog() {
  const bool result = CElementDialog::OnInitDialog();
  if (licence_elem_ != nullptr) licence_elem_->PutInput(licence_);
  return result;
}

}  // namespace reportshow
