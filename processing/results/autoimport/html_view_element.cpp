/*
 * Shows the web service's settings page in a browser view and turns what the page hands back into
 * the options file. CreateElem builds the frame and the view, then OpenSettingsPage prepares the
 * document and the address step by step and ends in an error box at the first failure. The way
 * back runs through GetDispatchMap to OnOptionsSave. The element keeps only a plain pointer to the
 * view, which ReleasePage clears, so sizing and waiting test it for null first.
 */
#include "processing/results/autoimport/html_view_element.h"

#include <memory>

#include "framework/module/module_instance.h"
#include "platform/host/host_calls.h"
#include "platform/objcore/error_reporter.h"
#include "platform/com/memory.h"
#include "platform/ui/window.h"
#include "processing/results/autoimport/autoimport_options.h"
#include "processing/results/autoimport/client_facts.h"

namespace {

void ShowErrorBox(HRESULT code, IUnknown* owner) {
  TErrorReporter::ErrorMessageBox(code, KVCoGetWindow(owner), "", "", "");
}

}  // namespace

CHtmlViewOpt::CHtmlViewOpt(IUnknown* options) : options_(options) {}

void CHtmlViewOpt::OnOptionsSave(const char* text) {
  // A null text counts as an empty one, which does not parse, so it ends in the error box and the
  // stored file stays.
  const HRESULT hr = autoimport::SaveOptionsText(text != nullptr ? text : "", autoimport::OptionsFilePath());
  if (FAILED(hr)) ShowErrorBox(hr, options_.Get());
}

void CHtmlViewOpt::OnBeforeNavigate2(const char* url, DWORD flags, const char* target_frame,
                                     const std::string& post_data, const char* headers, BOOL* cancel) {
  CHtmlView::OnBeforeNavigate2(url, flags, target_frame, post_data, headers, cancel);
}

void CHtmlViewOpt::OnNewWindow2(IUnknown**, BOOL* cancel) {
  if (cancel != nullptr) *cancel = 1;
}

HRESULT CHtmlViewOpt::OnGetExternal(IHtmlExternal** external) {
  if (external == nullptr) return E_POINTER;
  *external = GetIDispatch(true);
  return S_OK;
}

// The table is a function static, so the span stays valid after the call. A page call without
// arguments becomes an empty text; arguments after the first are ignored.
std::span<const CHtmlView::TDispatchEntry> CHtmlViewOpt::GetDispatchMap() const {
  static const TDispatchEntry kMap[] = {
      {"OnOptionsSave", kDispidOnOptionsSave,
       [](CHtmlView& view, const std::vector<std::string>& args) {
         static_cast<CHtmlViewOpt&>(view).OnOptionsSave(args.empty() ? "" : args.front().c_str());
       }},
  };
  return kMap;
}

CHtmlViewDlgElem::CHtmlViewDlgElem(IUnknown* options)
    : CPageFrameElem("", CSize{200, 200}, CSize{400, 200}, 0, GetModuleInstance()), options_(options) {}

// Called while the object still has this class, so a virtual call made from here reaches the
// ReleasePage override; from a base destructor it would not.
CHtmlViewDlgElem::~CHtmlViewDlgElem() { DestroyElem(); }

bool CHtmlViewDlgElem::CreateElem(HWND parent) {
  // Until its window exists the view belongs to this pointer, so both early returns delete it.
  // They return true with view_ still null: a missing window does not count as a failed creation.
  auto view = std::make_unique<CHtmlViewOpt>(options_.Get());
  if (!CreateFrame(parent, "", CRect())) return true;
  if (!view->Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(), Frame(),
                    GetCtrlId())) {
    // No browser: the element stays without a window, and says nothing.
    DestroyFrame();
    return true;
  }
  view_ = view.release();  // its window owns it from now on
  // An element created again must wait for its new page, so both flags start over.
  navigated_ = false;
  first_load_waited_ = false;
  OpenSettingsPage();
  return true;
}

void CHtmlViewDlgElem::OpenSettingsPage() {
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = autoimport::CreateOptionsDocument(&document);
  if (SUCCEEDED(hr))
    hr = autoimport::LoadOptionsDocument(document.Get(), autoimport::OptionsFilePath(),
                                         autoimport::kDialogDefaultOptions);
  if (SUCCEEDED(hr)) hr = AddClientInfo(document.Get());
  std::string text;
  if (SUCCEEDED(hr)) hr = autoimport::DocumentText(document.Get(), &text);
  std::string address;
  if (SUCCEEDED(hr)) hr = autoimport::ReadServiceAddress(options_.Get(), &address);
  // navigated_ is still false here, so WaitForFirstLoad returns false at once instead of waiting
  // for a page nobody asked for.
  if (FAILED(hr)) {
    ShowError(hr);
    return;
  }
  const std::string url = autoimport::SettingsPageUrl(address);
  // Only the service's own pages may store settings; a page it links to
  // elsewhere finds no external object.
  view_->SetExternalOrigin(url.c_str());
  // The text is UTF-8, the code page of this system's narrow texts.
  navigated_ = true;
  if (text.empty())
    view_->Navigate(url.c_str(), 0, nullptr, nullptr, nullptr, 0);
  else
    view_->Navigate(url.c_str(), 0, nullptr, nullptr, text.data(), static_cast<DWORD>(text.size()));
}

// The leading :: picks the free function; without it the call would find this method again and
// never end.
HRESULT CHtmlViewDlgElem::AddClientInfo(IXMLDOMDocument* document) { return ::AddClientInfo(document); }

HRESULT CHtmlViewDlgElem::AppendTextElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const char* name,
                                            const VARIANT& value) {
  return ::AppendTextElement(document, parent, Utf8ToUtf16(name != nullptr ? name : "").c_str(), value);
}

void CHtmlViewDlgElem::FillClientArea(int32_t width, int32_t height) {
  if (view_ == nullptr || width <= 0 || height <= 0) return;
  SetWindowPos(Frame(), nullptr, 0, 0, width, height, SWP_NOZORDER);
  SetWindowPos(view_->GetSafeHwnd(), nullptr, 0, 0, width, height, SWP_NOZORDER);
  if (view_->GetBrowser() != nullptr) view_->GetBrowser()->Resize(width, height);
}

bool CHtmlViewDlgElem::WaitForFirstLoad(int timeout_ms) {
  if (view_ == nullptr || view_->GetBrowser() == nullptr || !navigated_) return false;
  if (first_load_waited_) return true;
  // Set before the wait, so a wait that timed out is not repeated: the first call returns false,
  // later ones return true at once. True from a later call therefore does not prove that the page
  // loaded.
  first_load_waited_ = true;
  return view_->GetBrowser()->WaitForLoad(timeout_ms);
}

void CHtmlViewDlgElem::ShowError(HRESULT code) const { ShowErrorBox(code, options_.Get()); }
