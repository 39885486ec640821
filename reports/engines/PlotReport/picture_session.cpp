/*
 * Pictures a host view for a report item and builds the HTML that shows the picture.
 * PrepareSession reserves the two temporary files, finds or opens the view, and passes the view's
 * data object to SaveViewPicture. What SizeForPicture changed on the window travels in a ViewState
 * to Restore, which runs before the result is judged, so a failed picture leaves no resized window
 * behind. Failing to make a temporary file is returned as an error; a view that cannot be opened
 * only ends the session with nothing to commit.
 */
#include "reports/engines/PlotReport/picture_session.h"

#include <cstdio>
#include <string>

#include "framework/paths/path_parts.h"
#include "platform/framework/wrappers.h"
#include "platform/gdi/bmp_file.h"
#include "platform/host/host_calls.h"
#include "platform/host/views/property_object_view.h"
#include "platform/objcore/error_reporter.h"
#include "platform/reportcore/working_files.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace kv::report {

HRESULT SaveViewPicture(IDataObject* data, const YString& path) {
  if (data == nullptr) return E_POINTER;
  FORMATETC format;
  format.cfFormat = CF_BITMAP;
  format.ptd = nullptr;
  format.dwAspect = DVASPECT_CONTENT;
  format.lindex = -1;
  format.tymed = TYMED_GDI;
  STGMEDIUM medium;
  HRESULT hr = data->GetData(&format, &medium);
  if (FAILED(hr)) return hr;
  // The medium may hold something other than a bitmap here, so ReleaseStgMedium frees it according
  // to its own type.
  if (medium.tymed != TYMED_GDI || medium.hBitmap == nullptr) {
    ReleaseStgMedium(&medium);
    return DV_E_TYMED;
  }
  const HWND window = GetMainWindow();
  HDC dc = GetDC(window);
  hr = SaveBMPToFile(path.c_str(), medium.hBitmap, dc);
  DeleteObject(medium.hBitmap);
  // Reached after a failed write too: the writer's result waits in `hr` until the device context
  // is given back.
  ReleaseDC(window, dc);
  return hr;
}

void SayPictureLost(const TComLogStream& log, const char* picture, bool taken, HRESULT why) {
  // The reason is followed by the code in brackets within one sentence, so its closing full stops,
  // spaces and line feeds are cut: "Disk full. " becomes "Disk full".
  std::string reason = TErrorReporter::ErrorToText(why, "", "", "");
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\n')) reason.pop_back();
  // Room for "0x", eight digits and the terminator, 11 characters in all; E_FAIL gives 0x80004005.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(why));
  log.Message(std::string("The picture of the ") + picture + (taken ? " could not be saved" : " could not be taken") +
                  ", so the report is made without it: " + reason + " (" + code + ")",
              kLogError, nullptr, nullptr, why);
}

YString PictureFragment(const YString& picture_file, const char* alt_text) {
  // The bare name is a relative address, so the picture shows only while the HTML lies in the same
  // folder as the picture file.
  return "<body><img src=\"" + GetFileNamePart(picture_file) + "\" alt=\"" + alt_text +
         "\" align=\"absmiddle\" /><p /><br /></body>";
}

}  // namespace kv::report

namespace {

// Runs the host's view command on the job: the first run opens the view,
// the second closes it.
HRESULT RunViewCommand(IUnknown* environment, REFCLSID view, IPropertyObject* job) {
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  // Without a job the command still runs, on an empty set.
  if (set && job != nullptr) set.insert(job, true);
  return KVCoExecCommand(environment, view, set.get(), 0, 1, nullptr, nullptr, nullptr, false);
}

ComPtr<IPropertyObjectView> FindView(IUnknown* environment, IPropertyObject* job, REFCLSID view) {
  ComPtr<IPropertyObjectView> found;
  // The call's result is not looked at; callers test the returned pointer, which is null from the
  // start.
  KVCoFindView(environment, job, view, &found);
  return found;
}

// How the view's window was changed for the picture, to be put back.
struct ViewState {
  HWND window = nullptr;
  HWND minimised_parent = nullptr;
  // At most one of `minimised_parent` and `resized` is set, as SizeForPicture returns from
  // separate branches. With neither set, Restore does nothing.
  bool resized = false;
  CRect kept;
};

// Sent to the view's window after it is resized or its frame is shown again. SendMessage returns
// only when the window has handled it, so the picture is not asked for earlier.
constexpr WPARAM kViewRedraw = 321;

ViewState SizeForPicture(HWND window, bool original_size, uint32_t width, uint32_t height) {
  ViewState state;
  state.window = window;
  if (window == nullptr) return state;
  if (original_size) {
    HWND parent = GetParent(window);
    if (parent != nullptr && IsIconic(parent)) {
      ShowWindow(parent, SW_SHOWNORMAL);
      SendMessage(window, WM_COMMAND, kViewRedraw, 0);
      state.minimised_parent = parent;
    }
    return state;
  }
  // The old rectangle has to be read before the resize. A window of 800 by 600 set to 1024 by 768
  // goes back to 800 by 600; its position needs no restoring, because SWP_NOMOVE makes the zero
  // coordinates ignored.
  GetWindowRect(window, &state.kept);
  SetWindowPos(window, nullptr, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height),
               SWP_NOMOVE | SWP_NOZORDER);
  SendMessage(window, WM_COMMAND, kViewRedraw, 0);
  state.resized = true;
  return state;
}

void Restore(const ViewState& state) {
  if (state.minimised_parent != nullptr) {
    ShowWindow(state.minimised_parent, SW_SHOWMINIMIZED);
  } else if (state.resized) {
    SetWindowPos(state.window, nullptr, 0, 0, state.kept.Width(), state.kept.Height(), SWP_NOMOVE | SWP_NOZORDER);
    SendMessage(state.window, WM_COMMAND, kViewRedraw, 0);
  }
}

}  // namespace

template <const PictureItem& kItem>
HRESULT TPictureReportSession<kItem>::PrepareSession() {
  IUnknown* environment = this->Environment();
  HRESULT hr = kv::report::MakeTrashedTempFile(environment, "ITM", &this->item_file_);
  if (FAILED(hr)) return hr;
  hr = kv::report::MakeTrashedTempFile(environment, "PIC", &picture_file_);
  if (FAILED(hr)) return hr;

  IPropertyObject* job = this->ReportProject();
  const CLSID& view_class = *kItem.view;
  ComPtr<IPropertyObjectView> view = FindView(environment, job, view_class);
  bool opened = false;
  if (!view) {
    // Only S_OK counts as opened; another success code also ends the session here, before any
    // window has been touched.
    if (RunViewCommand(environment, view_class, job) != S_OK) return kSessionNothingToCommit;
    view = FindView(environment, job, view_class);
    if (!view) return kSessionNothingToCommit;
    // Remembered because the same command closes an open view: running it at the end for a view
    // the user already had open would close that one.
    opened = true;
  }

  HWND window = nullptr;
  // `window` may stay null; SizeForPicture then changes nothing and the view is still asked for
  // its picture.
  view->get_Window(&window);
  const ViewState state = SizeForPicture(window, this->GetUseOriginalSize() != 0, this->GetWidth(), this->GetHeight());
  ComPtr<IDataObject> data;
  hr = view->SaveToDataObject(&data);
  // `hr` is reused for the saving step, so this flag keeps which of the two steps a later failure
  // belongs to.
  const bool taken = hr == S_OK;
  if (taken) hr = kv::report::SaveViewPicture(data.Get(), picture_file_);
  Restore(state);
  // The result of closing is dropped, so `hr` still tells how the picture went.
  if (opened) RunViewCommand(environment, view_class, job);
  if (!FAILED(hr)) return S_OK;
  // No picture (none taken, or none saved): nothing to commit. The report
  // goes on without it, so the log says which picture it lacks and why (a
  // full disk, a file-size limit): a report short of a picture is no
  // report made as asked.
  kv::report::SayPictureLost(this->LogStream(), kItem.alt_text, taken, hr);
  return kSessionNothingToCommit;
}

template class TPictureReportSession<kMapViewItem>;
template class TPictureReportSession<kCadViewItem>;
template class TPictureReportSession<kOccupationViewItem>;
