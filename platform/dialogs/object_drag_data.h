// Property objects dragged between windows of this process. The data
// object carries the objects themselves under the in-process format; a
// reader asks for that format as a storage medium and reads the objects
// back from the medium. No bytes are written: the objects never leave the
// process.
#pragma once

#include "platform/framework/property_object.h"
#include "platform/ui/drag_drop.h"

// The medium kind under which the in-process objects are handed out.
constexpr DWORD TYMED_ISTORAGE = 8;

// The clipboard format of dragged property objects of this process.
CLIPFORMAT GetDragDropFormatInproc();

// Both the data object and the drop source of a drag of property objects.
class CDragDropDataObject : public IDataObject {
 public:
  // A new data object holding no objects, with one reference.
  static CDragDropDataObject* Create();

  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT QueryGetData(FORMATETC* format) override;

  // Takes a copy of the set's members (in set order); E_POINTER for none.
  virtual HRESULT SetObjects(IPropertyObjectSet* set);

 private:
  CDragDropDataObject() = default;
  virtual ~CDragDropDataObject() = default;
  ULONG refs_ = 1;
  ComPtr<IPropertyObjectSet> objects_;
};

// Whether the data comes from this process (carries the in-process format).
bool IsSourceInproc(IDataObject* data);
// Whether any dragged object is of that class (or derives from it).
bool IsCLSIDPresent(IDataObject* data, REFCLSID clsid);
// The objects of a medium from GetData with the in-process format, as a new
// set; E_INVALIDARG for any other medium.
HRESULT ReadFromDragDropStorage(const STGMEDIUM& medium, IPropertyObjectSet** out);
