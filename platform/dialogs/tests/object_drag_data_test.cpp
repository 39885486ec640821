// The data object of dragged property objects: what a reader of another
// kind of data learns, and that the objects come back as they went in.
#include <gtest/gtest.h>

#include "platform/dialogs/object_drag_data.h"
#include "platform/framework/object_sets.h"

namespace {

class OtherData : public IDataObject {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
};

TEST(ObjectDragData, OnlyTheInProcessFormatAsAStorageIsHandedOut) {
  ComPtr<CDragDropDataObject> data = ComPtr<CDragDropDataObject>::Adopt(CDragDropDataObject::Create());
  EXPECT_TRUE(IsSourceInproc(data.Get()));
  OtherData other;
  EXPECT_FALSE(IsSourceInproc(&other));
  EXPECT_FALSE(IsSourceInproc(nullptr));

  FORMATETC format;
  format.cfFormat = GetDragDropFormatInproc();
  format.tymed = TYMED_HGLOBAL;
  STGMEDIUM medium;
  EXPECT_EQ(data->GetData(&format, &medium), DV_E_TYMED);
  format.tymed = TYMED_ISTORAGE;
  EXPECT_EQ(data->GetData(&format, &medium), DV_E_FORMATETC) << "no objects set yet";
  format.cfFormat = CF_TEXT;
  EXPECT_EQ(data->QueryGetData(&format), DV_E_FORMATETC);
  EXPECT_EQ(data->SetObjects(nullptr), E_POINTER);

  ComPtr<IPropertyObjectSet> none;
  ASSERT_EQ(KVCoCreateFastPropertyObjectSet(false, &none), S_OK);
  ASSERT_EQ(data->SetObjects(none.Get()), S_OK);
  format.cfFormat = GetDragDropFormatInproc();
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  ComPtr<IPropertyObjectSet> read;
  EXPECT_EQ(ReadFromDragDropStorage(medium, &read), S_OK);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->count(), 0u);
  ReleaseStgMedium(&medium);
  EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_NULL));
  EXPECT_EQ(ReadFromDragDropStorage(medium, &read), E_INVALIDARG);
}

}  // namespace
