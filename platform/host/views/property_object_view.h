// The host's views of a job as other code reaches them: the map view, the
// CAD view and the occupation view (class ids CLSID_HostMapView,
// CLSID_HostCadView, CLSID_HostOccupationView). The host command under each
// class id opens the view of the job it is run on, and closes it when run
// again with the same job (view_commands.h).
#pragma once

#include "platform/com/data_object.h"
#include "platform/framework/property_object.h"
#include "platform/ui/ui_types.h"

struct IPropertyObjectView : IUnknown {
  // The view's window (a child of its frame window); null once closed.
  virtual HRESULT get_Window(HWND* out) = 0;
  // A data object that offers the view's picture at the window's size at
  // this moment: GetData(CF_BITMAP, TYMED_GDI) hands out a new bitmap each
  // time, which the caller owns (DeleteObject, or ReleaseStgMedium).
  // E_UNEXPECTED once the view is closed.
  virtual HRESULT SaveToDataObject(IDataObject** out) = 0;
};
KV_DEFINE_IID(IPropertyObjectView, "4827c8d4-d09d-49c3-94aa-c362635760e6");

// The open view of that class showing the object (add-referenced), or null
// (S_FALSE) when there is none; E_POINTER for a null output. The
// environment is accepted for the callers: the host has one set of views
// per process.
HRESULT KVCoFindView(IUnknown* environment, IPropertyObject* object, REFCLSID view_clsid, IPropertyObjectView** out);
