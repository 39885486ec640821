// The web import's view: the page element in a view of the host, made by
// the command for the objects it ran on. Init shows the wait page, builds
// the descriptor, prepares what the page gets (points, or the occupations
// of the folder) and posts the descriptor to the service page.
//
// The host shows the view and finds it again through its view site (by the
// command's class and the first object); when the view's window goes, the
// view tells the site, which forgets it and closes its empty frame.
#pragma once

#include <string>

#include "framework/module/com_object.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/host/views/property_object_view.h"
#include "platform/host/views/view_site.h"
#include "platform/xml/xml_dom.h"
#include "sidemodules/netimport/net_import_page.h"

namespace netimport {
class CNetImportView;
}  // namespace netimport

// The module's own face of its views, for the command and the tests.
struct INetImportView : IUnknown {
  virtual netimport::CNetImportView* View() = 0;
};
KV_DEFINE_IID(INetImportView, "5c6d8e21-0b4f-4a7e-9c3d-2e1f7a5b5845");

namespace netimport {

// The environment's view site, or null when it has none.
ComPtr<IPropertyObjectViewSite> ViewSiteOf(IUnknown* environment);

class CNetImportView : public CComObjectRoot, public IPropertyObjectView, public INetImportView {
 public:
  CNetImportView() = default;
  virtual ~CNetImportView();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  // IPropertyObjectView.
  HRESULT get_Window(HWND* out) override;
  HRESULT SaveToDataObject(IDataObject** out) override;
  CNetImportView* View() override { return this; }

  virtual HRESULT Init(IUnknown* environment, IPropertyObjectSet* selection, HINSTANCE instance, int32_t,
                       int32_t, const YString& title);
  // Selects "xml/client" and appends the four client elements.
  virtual HRESULT FillClientDescriptor(IXMLDOMDocument* document);
  virtual HRESULT AppendTextElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const char* name,
                                    const VARIANT& value);
  virtual HRESULT PreparePage(IPropertyObjectSet* selection);
  virtual HRESULT PreparePoints(IPropertyObjectSet* selection);
  virtual HRESULT PrepareOccupations();
  virtual HRESULT BuildDescriptor();

  // Closes the view: the element goes (a batch never handed to the host is
  // ended without commit) and the view site no longer finds it.
  void Close();

  CHtmlViewDlgElem* Element() const { return element_.get(); }
  const std::string& Descriptor() const { return descriptor_; }

 private:
  HRESULT ObjectFilter(ComPtr<IObjectFilter>& filter) const;
  void OnWindowGone(HWND window);

  ComPtr<IUnknown> environment_;
  std::unique_ptr<CHtmlViewDlgElem> element_;
  std::string descriptor_;
};

}  // namespace netimport
