/*
 * Shows a web page in a frame window, tells it the chosen objects and time span, and turns its
 * calls back into imports. CreateElem must come first, since navigation does nothing without
 * page_. The setters only store data, which NotifyPage passes to the script at each completed
 * document. In the other direction OnExternalCall sends a call by name to its handler. AddFile
 * gathers sessions in group_, which OnAllFilesDone hands to the host or EndPendingGroup ends; both
 * clear the pointer first, so one batch cannot go both ways.
 */
#include "sidemodules/netimport/net_import_page.h"

#include <strings.h>

#include <new>

#include "framework/module/module_instance.h"
#include "framework/paths/path_parts.h"
#include "framework/propobj/property_access.h"
#include "framework/shell/shell_item.h"
#include "platform/com/error_info.h"
#include "platform/com/memory.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/host/filters/data_source_import.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/net/ftp_download.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/window.h"
#include "sidemodules/netimport/client_descriptor.h"
#include "sidemodules/netimport/net_import_group_session.h"
#include "sidemodules/netimport/net_import_ids.h"
#include "sidemodules/netimport/page_positions.h"

namespace netimport {
namespace {

constexpr int kPageWidth = 400;
constexpr int kPageHeight = 400;
constexpr int32_t kPropName = 1;

// An address the page may hand back is downloaded only from the web or an
// ftp server: a local file (file://, a path) would import whatever the
// page names from this computer.
constexpr HRESULT kNotAWebAddress = E_INVALIDARG;

// A function-local static is built at first use, so it does not depend on the order of static
// initialization. An empty function tests false, which CreateElem takes as the browser.
PageHostFactory& Factory() {
  static PageHostFactory factory;
  return factory;
}

// A date of the page's calls: 0.0 when the time cannot be converted.
VARIANT DateOf(const SYSTEMTIME& time) {
  VARIANT date;
  date.vt = VT_DATE;
  // A variant date counts days from 30 December 1899, so a time that cannot be converted reaches
  // the page as that day.
  if (!SystemTimeToVariantTime(&time, &date.date)) date.date = 0.0;
  return date;
}

}  // namespace

void SetPageHostFactoryForTests(PageHostFactory factory) { Factory() = std::move(factory); }

CHtmlViewDlgElem::CHtmlViewDlgElem(const YString& title, int32_t control_id, IUnknown* environment,
                                   IPropertyObjectSet* selection)
    : CPageFrameElem(title, CSize{100, 100}, CSize{400, 200}, control_id, GetModuleInstance()),
      environment_(environment),
      selection_(selection) {}

// The window has to go while this class's overrides and members still exist; in the base
// destructor the calls to OnFrameGone and ReleasePage would no longer reach them.
CHtmlViewDlgElem::~CHtmlViewDlgElem() { DestroyElem(); }

bool CHtmlViewDlgElem::CreateElem(HWND parent) {
  // The page is made before the frame, so failing here leaves no window behind; if the frame fails
  // instead, the page is dropped again.
  page_ = Factory() ? Factory()(kPageWidth, kPageHeight) : kvweb::MakeBrowserPageHost(kPageWidth, kPageHeight);
  if (!page_) return false;
  const std::string title = GetName();
  if (!CreateFrame(parent, title.c_str(), CRect(0, 0, 400, 200))) {
    page_.reset();
    return false;
  }
  // Both callbacks hold a bare this, so the page must not outlive the element. page_ is its owner
  // here, and ReleasePage drops it.
  page_->OnDocumentComplete([this] { OnDocumentComplete(); });
  page_->OnExternalCall(
      [this](const std::string& method, const std::vector<std::string>& args) { OnExternalCall(method, args); });
  return true;
}

void CHtmlViewDlgElem::ReleasePage() {
  EndPendingGroup();
  page_.reset();
}

// This and ReleasePage may both run for one window; whichever comes second finds group_ null and
// does nothing.
void CHtmlViewDlgElem::OnFrameGone(HWND) { EndPendingGroup(); }

void CHtmlViewDlgElem::SetExternalOrigin(const std::string& url) {
  if (page_) page_->SetExternalOrigin(url);
}

void CHtmlViewDlgElem::Navigate(const std::string& url) {
  if (page_) page_->Navigate(url);
}

void CHtmlViewDlgElem::NavigatePost(const std::string& url, const std::string& body) {
  if (page_) page_->NavigatePost(url, body);
}

// Keeps references to the objects and not to the set, so later changes to the set do not reach the
// page. A null set just clears the list, and an entry that cannot be fetched is left out.
void CHtmlViewDlgElem::SetPageObjects(IPropertyObjectSet* objects) {
  objects_.clear();
  if (objects == nullptr) return;
  for (uint32_t i = 0, n = objects->count(); i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (SUCCEEDED(objects->get_at(i, &object)) && object) objects_.push_back(object);
  }
}

void CHtmlViewDlgElem::SetPageTimes(const SYSTEMTIME& start, const SYSTEMTIME& end) {
  start_time_ = start;
  end_time_ = end;
  times_set_ = true;
}

// Builds three parallel arrays in which one index means the same object throughout. They are sized
// for all objects before it is known how many have a position, so unused entries may remain at the
// end.
HRESULT CHtmlViewDlgElem::SendPoints(kvweb::IPageHost& script) {
  const uint32_t count = static_cast<uint32_t>(objects_.size());
  TScopedVariant latitudes, longitudes, names;
  for (TScopedVariant* array : {&latitudes, &longitudes, &names}) {
    array->value.parray = SafeArrayCreateVector(VT_VARIANT, 0, count);
    if (array->value.parray == nullptr) return E_OUTOFMEMORY;
    // The type is set only once the array exists, so a failed allocation does not leave a variant
    // marked as an array around a null pointer.
    array->value.vt = VT_ARRAY | VT_VARIANT;
  }
  const TPositionReader reader;
  // Moves on only for an object with a position: of three objects with the second lacking one, the
  // first and third go to indexes 0 and 1, and index 2 stays empty in each array.
  int32_t next = 0;
  for (const ComPtr<IPropertyObject>& object : objects_) {
    const std::optional<TLatLon> position = reader.Read(object.Get());
    if (!position) continue;
    VARIANT latitude;
    latitude.vt = VT_R8;
    latitude.dblVal = position->latitude;
    VARIANT longitude;
    longitude.vt = VT_R8;
    longitude.dblVal = position->longitude;
    const TScopedVariant name(GetPropertyString(object.Get(), kPropName));
    // SafeArrayPutElement copies the variant, so the scoped name may free its own string at the
    // end of the round.
    HRESULT hr = SafeArrayPutElement(latitudes.value.parray, &next, &latitude);
    if (SUCCEEDED(hr)) hr = SafeArrayPutElement(longitudes.value.parray, &next, &longitude);
    if (SUCCEEDED(hr)) hr = SafeArrayPutElement(names.value.parray, &next, &name.value);
    if (FAILED(hr)) return hr;
    ++next;
  }
  return script.CallScriptMethod("SetPoints", {latitudes.value, longitudes.value, names.value});
}

HRESULT CHtmlViewDlgElem::SendPolygon(kvweb::IPageHost&) { return E_NOTIMPL; }

void CHtmlViewDlgElem::OnDocumentComplete() {
  const HRESULT hr = NotifyPage();
  if (FAILED(hr)) ShowError(hr);
}

// HasScriptMethod has three outcomes: a failure ends the notification, S_OK means the method can
// be called, and another success means the page lacks it, which is no error. Times go first and do
// not depend on there being objects.
HRESULT CHtmlViewDlgElem::NotifyPage() {
  if (!page_) return S_OK;  // no document, no script: nothing is done
  kvweb::IPageHost& script = *page_;
  if (times_set_) {
    const HRESULT has = script.HasScriptMethod("SetTimes");
    if (FAILED(has)) return has;
    if (has == S_OK) {
      const HRESULT hr = script.CallScriptMethod("SetTimes", {DateOf(start_time_), DateOf(end_time_)});
      if (FAILED(hr)) return hr;
    }
  }
  if (objects_.empty()) return S_OK;
  // SetPolygon takes precedence: a page that has it is not offered SetPoints as well.
  HRESULT has = script.HasScriptMethod("SetPolygon");
  if (FAILED(has)) return has;
  if (has == S_OK) return SendPolygon(script);
  has = script.HasScriptMethod("SetPoints");
  if (FAILED(has)) return has;
  return has == S_OK ? SendPoints(script) : S_OK;
}

void CHtmlViewDlgElem::OnExternalCall(const std::string& method, const std::vector<std::string>& args) {
  // The page's external object answers its three methods by name, without
  // regard to case, as a dispatch interface would; others are not there.
  static constexpr struct {
    const char* name;
    int32_t dispid;
  } kMethods[] = {{"OnFileDownload", kDispidOnFileDownload},
                  {"OnAllFilesDone", kDispidOnAllFilesDone},
                  {"OnOptionsSave", kDispidOnOptionsSave}};
  // A call without arguments passes on an empty string, so the handlers need no check of their own
  // for a missing one.
  const std::string first = args.empty() ? std::string() : args.front();
  for (const auto& entry : kMethods) {
    if (strcasecmp(entry.name, method.c_str()) != 0) continue;
    switch (entry.dispid) {
      case kDispidOnFileDownload: OnFileDownload(first); return;
      case kDispidOnAllFilesDone: OnAllFilesDone(); return;
      case kDispidOnOptionsSave: OnOptionsSave(first); return;
    }
  }
}

void CHtmlViewDlgElem::OnFileDownload(const std::string& address) {
  const HRESULT hr = AddFile(address);
  if (FAILED(hr)) ShowError(hr);
}

// Turns one address into an import session and inserts it into the batch. The address is checked
// before a group is made, so a refused one starts no batch. A failure after that leaves group_ as
// it is, with the files inserted so far, and the page can go on with the next file.
HRESULT CHtmlViewDlgElem::AddFile(const std::string& address) {
  if (!kvnet::IsDownloadAddress(address))
    return kv::SetErrorDescription("Only http, https and ftp addresses are imported: " + address, kNotAWebAddress);
  if (group_ == nullptr) {
    auto* group = new (std::nothrow) CComObject<TNetImportGroupEngineSession>();
    if (group == nullptr) return E_OUTOFMEMORY;
    // This is the reference group_ keeps. It is taken before Init so that Release is enough to
    // undo a failed Init, and group_ is set only after Init succeeded.
    group->AddRef();
    const HRESULT hr = group->Init(TGroupEngineSessionImpl::kRunEveryChild);
    if (FAILED(hr)) {
      group->Release();
      return hr;
    }
    group_ = group;
  }
  CShellItem item;
  HRESULT hr = item.Bind(address.c_str());
  // A file is no folder, so its own bind fails; its parent is what counts.
  if (item.GetParentFolder().IsNull()) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<IDataObject> data;
  hr = item.GetUIObjectOf(GetWindow(), IID_IDataObject, data.AsVoidOut());
  if (FAILED(hr)) return hr;
  if (!data) return E_NOINTERFACE;
  // GetDisplayName returns the name and reports through hr, so hr starts out as S_OK before it is
  // checked.
  hr = S_OK;
  const YString parsing_name = item.GetDisplayName(SHGDN_FORPARSING, &hr);
  if (FAILED(hr)) return hr;
  ComPtr<IPropertyObjectFactory> options;
  hr = KVCoGetClassObject(CLSID_HostRawExportOptions, &options, nullptr);
  if (FAILED(hr)) return hr;
  // The import filters read into the first object of their target: the
  // project the command runs in.
  ComPtr<IPropertyObject> project;
  hr = KVCoGetProjectOptions(environment_.Get(), CLSID_HostProject, &project);
  if (FAILED(hr)) return hr;
  TComPropertyObjectSet target = TComPropertyObjectSet::NewObj(1, false);
  if (!target) return E_OUTOFMEMORY;
  hr = target.get()->insert(project.Get(), 0, nullptr, -1);
  if (FAILED(hr)) return hr;
  IEngineSession* made = nullptr;
  hr = KVCoCreateDataSourceImportSession(data.Get(), GetDirectoryPart(parsing_name), options.Get(), YString(),
                                         nullptr, target.get(), kImportFlags, &made, project.Get(), nullptr,
                                         CATID_KorvelImportFilter);
  if (FAILED(hr)) return hr;
  // The raw pointer already carries a reference for us; Adopt takes it over without adding
  // another, which would leak the session.
  const auto session = ComPtr<IEngineSession>::Adopt(made);
  if (!session) return E_FAIL;
  hr = group_->InsertSession(session.Get(), false);
  // Noted only after the insert succeeded, so the log lists just the files that are in the group.
  if (SUCCEEDED(hr)) group_->NoteFile(kvnet::FtpAddressWithoutPassword(address));
  return hr;
}

// Hands the batch to the host to run. Without a batch, as when the page reports the end but no
// file was added, there is nothing to do.
void CHtmlViewDlgElem::OnAllFilesDone() {
  if (group_ == nullptr) return;
  // group_ is cleared before the host is called, so if the window closes during the call,
  // EndPendingGroup does not end a session the host already has. A later file starts a new batch.
  CComObject<TNetImportGroupEngineSession>* group = std::exchange(group_, nullptr);
  const HRESULT hr = KVCoAccomodateCommandResult(environment_.Get(), static_cast<IEngineSession*>(group), nullptr, 0,
                                                 nullptr, nullptr, 0, true, nullptr);
  group->Release();
  if (FAILED(hr)) ShowError(hr);
}

// Writes to the path the view reads when it builds its descriptor, so options saved here go out
// with the next view's request.
void CHtmlViewDlgElem::OnOptionsSave(const std::string& text) {
  const HRESULT hr = SaveOptionsText(text, OptionsFilePath());
  if (FAILED(hr)) ShowError(hr);
}

void CHtmlViewDlgElem::EndPendingGroup() {
  if (group_ == nullptr) return;
  CComObject<TNetImportGroupEngineSession>* group = std::exchange(group_, nullptr);
  // Never started: ending it without commit lets each import go.
  group->EndSession(0);
  group->Release();
}

void CHtmlViewDlgElem::ShowError(HRESULT code) const {
  TErrorReporter::ErrorMessageBox(code, KVCoGetWindow(environment_.Get()), "", "", "");
}

}  // namespace netimport
