/*
 * Hosts the import page as a view: it opens the page element, collects objects and times from the
 * project, and posts a descriptor to the configured service. Init drives it all in order, with the
 * page first, then PreparePage, then the request. PreparePage chooses between the selected points
 * and the project's occupations, and both ways run occupations through the environment's object
 * filter before their times count. What they find is stored in the element, which tells the page
 * once a document is complete.
 */
#include "sidemodules/netimport/net_import_view.h"

#include <new>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "platform/com/service_provider.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/options_store.h"
#include "framework/values/typed_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/related_objects.h"
#include "platform/objcore/resources.h"
#include "platform/webview/page_host.h"
#include "sidemodules/netimport/client_descriptor.h"
#include "sidemodules/netimport/net_import_ids.h"
#include "sidemodules/netimport/page_positions.h"

namespace netimport {
namespace {

// Property ids, each read from its own sort of object: 15 and 56 from an occupation, 61 from a
// kinematic observation, 2 from an epoch and 4 from other related objects.
constexpr int32_t kPropKind = 15;
constexpr int32_t kPropRelated = 56;
constexpr int32_t kPropEpochs = 61;
constexpr int32_t kPropTarget = 2;
constexpr int32_t kPropPosition = 4;

// Gives null for a null or empty set, so callers test the result alone.
ComPtr<IPropertyObject> FirstOf(IPropertyObjectSet* set) {
  ComPtr<IPropertyObject> first;
  if (set != nullptr && set->count() > 0) set->get_at(0, &first);
  return first;
}

// False means either refused or failed. *failure is written only on a failure, so the caller sets
// it to S_OK beforehand and looks at it after a false answer.
bool Accepted(IObjectFilter* filter, IPropertyObject* object, HRESULT* failure) {
  const HRESULT answer = filter->Test(object);
  if (FAILED(answer)) *failure = answer;
  return answer == kFilterAccepts;
}

}  // namespace

// A missing environment, service provider or view site all end in a null result, so callers need a
// single check.
ComPtr<IPropertyObjectViewSite> ViewSiteOf(IUnknown* environment) {
  ComPtr<IPropertyObjectViewSite> site;
  ComPtr<IServiceProvider> services;
  if (environment == nullptr ||
      FAILED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services)
    return site;
  if (FAILED(services->QueryService(IID_OF(IPropertyObjectViewSite), IID_OF(IPropertyObjectViewSite),
                                    site.AsVoidOut())))
    site = nullptr;
  return site;
}

CNetImportView::~CNetImportView() { Close(); }

HRESULT CNetImportView::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // COM identity needs one fixed pointer for IUnknown. With two interface bases it is taken
  // through IPropertyObjectView each time.
  if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectView)) {
    *ppv = static_cast<IPropertyObjectView*>(this);
    return S_OK;
  }
  if (iid == IID_OF(INetImportView)) {
    *ppv = static_cast<INetImportView*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// A view without an element still succeeds and gives a null window, so callers must look at the
// handle as well as the result.
HRESULT CNetImportView::get_Window(HWND* out) {
  if (out == nullptr) return E_POINTER;
  *out = element_ ? element_->GetWindow(true) : nullptr;
  return S_OK;
}

HRESULT CNetImportView::SaveToDataObject(IDataObject** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;  // a web page has no picture of its own to hand on
}

// The site holds the view while it shows it: once told, it may let the
// view go, so nothing of the view is touched afterwards.
void CNetImportView::OnWindowGone(HWND window) {
  if (ComPtr<IPropertyObjectViewSite> site = ViewSiteOf(environment_.Get())) site->OnViewWindowDestroyed(window);
}

// A second call finds element_ empty and does nothing, so the destructor can call it whether or
// not the view was closed before.
void CNetImportView::Close() {
  if (element_) {
    element_->DestroyElem();
    element_.reset();
  }
}

// A failure once the window exists leaves the element in place; it goes with Close or the
// destructor.
HRESULT CNetImportView::Init(IUnknown* environment, IPropertyObjectSet* selection, HINSTANCE instance, int32_t,
                             int32_t, const YString& title) {
  environment_ = environment;
  element_.reset(new (std::nothrow) CHtmlViewDlgElem(title, 0, environment, selection));
  if (!element_) return E_OUTOFMEMORY;
  // Set before the window exists, so that its end is reported to the site from the start. The bare
  // this holds because the view owns the element and destroys it in Close.
  element_->SetWindowGone([this](HWND window) { OnWindowGone(window); });
  // Without a page (no display) the view cannot be made.
  if (!element_->CreateElem(KVCoGetWindow(environment))) {
    element_.reset();
    return E_FAIL;
  }
  // The wait page is optional: with an empty module path, or one over 260 characters, it is left
  // out and the request still goes ahead.
  const std::string module_path = GetModuleFileName(instance);
  if (!module_path.empty() && module_path.size() <= 260)
    element_->Navigate(kvweb::ResourcePageUrl(module_path, kWaitPageId));
  SetWindowText(element_->GetWindow(), title.c_str());
  // This comes before the request because it fills descriptor_, the body posted below, and the
  // objects and times meant for the service's page. S_FALSE, meaning no positions were found,
  // passes as success and the page is still opened.
  HRESULT hr = PreparePage(selection);
  if (FAILED(hr)) return hr;
  TBinValue<YString> address;
  hr = ReadProperty(environment, kServiceAddressOption, address, CLSID_Options);
  if (FAILED(hr)) return hr;
  if (hr != S_OK) return E_FAIL;  // no address: no service to ask
  // An address is a host and an optional port: nothing blank or below.
  const std::string host = address.Get();
  // The text is pasted between the scheme and the service path, so a character that ends or splits
  // the host part would change the server or path asked. For example, host:8080 passes, while
  // host/x and user@host are refused.
  if (host.empty() || host.find_first_of(" \t\r\n/?#@") != std::string::npos) return E_INVALIDARG;
  const std::string url = "http://" + host + kServicePath;
  // Only the service's own pages may hand back files; a page it links to
  // elsewhere, or shows in a frame, finds no external object.
  element_->SetExternalOrigin(url);
  element_->NavigatePost(url, descriptor_);
  return S_OK;
}

// The first object alone decides: a point means the selection is used as points. Anything else, an
// empty selection included, means the occupations of the whole project.
HRESULT CNetImportView::PreparePage(IPropertyObjectSet* selection) {
  HRESULT hr = BuildDescriptor();
  if (FAILED(hr)) return hr;
  const ComPtr<IPropertyObject> first = FirstOf(selection);
  if (first && first->is_GUID(CLSID_HostPoint) == S_OK) return PreparePoints(selection);
  return PrepareOccupations();
}

HRESULT CNetImportView::BuildDescriptor() { return netimport::BuildDescriptor(OptionsFilePath(), &descriptor_); }

// The namespace qualifier is needed: a plain call would find this member of the same name and
// recurse without end.
HRESULT CNetImportView::FillClientDescriptor(IXMLDOMDocument* document) {
  return netimport::FillClientDescriptor(document);
}

HRESULT CNetImportView::AppendTextElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const char* name,
                                          const VARIANT& value) {
  return netimport::AppendTextElement(document, parent, name, value);
}

// S_OK guarantees a filter that is not null, so the callers use it unchecked. Without an
// environment the answer is E_NOINTERFACE.
HRESULT CNetImportView::ObjectFilter(ComPtr<IObjectFilter>& filter) const {
  ComPtr<IServiceProvider> services;
  HRESULT hr = environment_ ? environment_->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())
                            : E_NOINTERFACE;
  if (FAILED(hr)) return hr;
  hr = services->QueryService(IID_OF(IObjectFilter), IID_OF(IObjectFilter), filter.AsVoidOut());
  if (FAILED(hr)) return hr;
  return filter ? S_OK : E_NOINTERFACE;
}

// The page gets the whole selection, even points without an accepted occupation; the filter
// affects only the time span. Objects without a position drop out later, in SendPoints.
HRESULT CNetImportView::PreparePoints(IPropertyObjectSet* selection) {
  element_->SetPageObjects(selection);
  ComPtr<IObjectFilter> filter;
  HRESULT hr = ObjectFilter(filter);
  if (FAILED(hr)) return hr;
  TOccupationSpan span;
  for (uint32_t i = 0, n = selection != nullptr ? selection->count() : 0; i < n; ++i) {
    ComPtr<IPropertyObject> point;
    if (FAILED(selection->get_at(i, &point)) || !point) continue;
    // A new set for each point, so the occupations of earlier points are not gone through again.
    TComPropertyObjectSet occupations = TComPropertyObjectSet::NewObj(1, false);
    if (!occupations) return E_OUTOFMEMORY;
    hr = CRelatedObjects::GetGSPOccupationsForPoint(point.Get(), occupations.get());
    if (FAILED(hr)) return hr;
    for (uint32_t k = 0, m = occupations.get()->count(); k < m; ++k) {
      ComPtr<IPropertyObject> occupation;
      if (FAILED(occupations.get()->get_at(k, &occupation)) || !occupation) continue;
      HRESULT failure = S_OK;
      const bool accepted = Accepted(filter.Get(), occupation.Get(), &failure);
      if (FAILED(failure)) return failure;
      if (accepted) span.Add(occupation.Get());
    }
  }
  // Without an accepted occupation no times are set, and the page's SetTimes is not called.
  if (span.Any()) element_->SetPageTimes(GpsTimeToSystemTime(span.Start()), GpsTimeToSystemTime(span.End()));
  return S_OK;
}

// Walks all occupations of the project and collects the objects whose positions the page is to
// get. An accepted occupation counts for the span even if it yields no position. A refusal by the
// filter skips just that object, while a failure of the filter ends the whole search.
HRESULT CNetImportView::PrepareOccupations() {
  const TPositionReader positions;
  ComPtr<IObjectFilter> filter;
  HRESULT hr = ObjectFilter(filter);
  if (FAILED(hr)) return hr;
  ComPtr<IPropertyObject> project;
  hr = KVCoGetProjectOptions(environment_.Get(), CLSID_HostProject, &project);
  if (FAILED(hr)) return hr;
  ComPtr<IPropertyObjectSet> occupations;
  hr = KVCoGetJobMembers(project.Get(), CLSID_HostGpsOccupation, &occupations);
  if (FAILED(hr)) return hr;
  TOccupationSpan span;
  TComPropertyObjectSet contributors = TComPropertyObjectSet::NewObj(1, false);
  if (!contributors) return E_OUTOFMEMORY;
  HRESULT failure = S_OK;
  // Takes null, so the property reads below need no check of their own: a reference that is not
  // there leaves held null and is passed over here.
  auto contribute = [&](IPropertyObject* object) {
    if (object != nullptr && positions.Read(object)) contributors.get()->insert(object, 0, nullptr, -1);
  };
  for (uint32_t i = 0, n = occupations ? occupations->count() : 0; i < n; ++i) {
    ComPtr<IPropertyObject> occupation;
    if (FAILED(occupations->get_at(i, &occupation)) || !occupation) continue;
    if (!Accepted(filter.Get(), occupation.Get(), &failure)) {
      if (FAILED(failure)) return failure;
      continue;
    }
    span.Add(occupation.Get());
    // A kind that cannot be read counts as 0, so the occupation is treated as one with a position
    // of its own.
    const uint32_t kind = GetPropertyULong(occupation.Get(), kPropKind, 0);
    if (kind != 4 && kind != 6) {
      contribute(occupation.Get());
      continue;
    }
    // A kinematic or stop-and-go occupation: the positions of what it
    // recorded.
    TComPropertyObjectSet related(occupation.Get(), kPropRelated, nullptr);
    for (uint32_t k = 0, m = related ? related.get()->count() : 0; k < m; ++k) {
      ComPtr<IPropertyObject> object;
      if (FAILED(related.get()->get_at(k, &object)) || !object) continue;
      if (!Accepted(filter.Get(), object.Get(), &failure)) {
        if (FAILED(failure)) return failure;
        continue;
      }
      // Kinematic observations keep their positions a level deeper, in the epochs; other related
      // objects lead to theirs directly through property 4.
      if (object->is_GUID(CLSID_HostKinematicObservation) != S_OK) {
        ComPtr<IPropertyObject> held;
        object->get_Object(kPropPosition, &held, 0);
        contribute(held.Get());
        continue;
      }
      TComPropertyObjectSet epochs(object.Get(), kPropEpochs, nullptr);
      // The filter is asked for each epoch too. Of 5 epochs, one refused and one without a target,
      // at most 3 targets are added.
      for (uint32_t e = 0, q = epochs ? epochs.get()->count() : 0; e < q; ++e) {
        ComPtr<IPropertyObject> epoch;
        if (FAILED(epochs.get()->get_at(e, &epoch)) || !epoch) continue;
        if (!Accepted(filter.Get(), epoch.Get(), &failure)) {
          if (FAILED(failure)) return failure;
          continue;
        }
        ComPtr<IPropertyObject> held;
        epoch->get_Object(kPropTarget, &held, 0);
        contribute(held.Get());
      }
    }
  }
  // Returns before either setter, so even a span that was found is not passed on when no position
  // was.
  if (contributors.get()->count() == 0) return S_FALSE;  // the page is told nothing
  element_->SetPageObjects(contributors.get());
  if (span.Any()) element_->SetPageTimes(GpsTimeToSystemTime(span.Start()), GpsTimeToSystemTime(span.End()));
  return S_OK;
}

}  // namespace netimport
