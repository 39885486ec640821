// The project's user list as a drag source, and the dialog's place on the
// screen kept between two openings.
#include "framework/values/typed_value.h"
#include "platform/dialogs/object_drag_data.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_environment.h"
#include "platform/ui/window.h"
#include "project/users/tests/remote_users_fixture.h"

namespace {

using Names = std::vector<YString>;
constexpr int32_t kProbeId = 4711;

// A window beside the dialog whose drop target asks the dialog's own drop
// target, while a drag is under way, what it would do with `data`.
class DropProbe : public IDropTarget {
 public:
  DropProbe(CRemoteUsersDlg* dialog, IDataObject* data) : dialog_(dialog), data_(data) {
    window_ = CreateWindow(nullptr, "", 0x50000000, CRect(0, 0, 50, 50), nullptr, kProbeId, &DefWindowProc);
    RegisterDragDrop(window_, this);
  }
  ~DropProbe() {
    RevokeDragDrop(window_);
    DestroyWindow(window_);
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 2; }
  HRESULT DragEnter(IDataObject*, DWORD, POINTL point, DWORD* effect) override {
    list_dragging = dialog_->GetList()->IsDragStarted();
    enter_effect = DROPEFFECT_COPY;
    enter = dialog_->DragEnter(data_, 0, point, &enter_effect);
    drop_effect = DROPEFFECT_COPY;
    drop = dialog_->Drop(data_, 0, point, &drop_effect);
    *effect = DROPEFFECT_NONE;  // the list's drag ends here, without a drop
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }

  bool list_dragging = false;
  HRESULT enter = E_FAIL, drop = E_FAIL;
  DWORD enter_effect = 0, drop_effect = 0;

 private:
  CRemoteUsersDlg* dialog_;
  IDataObject* data_;
  HWND window_ = nullptr;
};

class RemoteUsersList : public RemoteUsersTest {
 protected:
  // The data of a drag of these users or groups from elsewhere.
  static ComPtr<CDragDropDataObject> DataOf(std::initializer_list<IPropertyObject*> objects) {
    ComPtr<IPropertyObjectSet> set;
    EXPECT_EQ(KVCoCreateFastPropertyObjectSet(false, &set), S_OK);
    for (IPropertyObject* o : objects) set->insert(o, 0, nullptr, -1);
    ComPtr<CDragDropDataObject> data = ComPtr<CDragDropDataObject>::Adopt(CDragDropDataObject::Create());
    EXPECT_EQ(data->SetObjects(set.Get()), S_OK);
    return data;
  }
  std::unique_ptr<CRemoteUsersDlg> OpenDialogIn(IUnknown* environment) {
    ComPtr<IPropertyObjectSet> objects;
    EXPECT_EQ(KVCoCreateFastPropertyObjectSet(false, &objects), S_OK);
    objects->insert(project_.Get(), 0, nullptr, -1);
    auto dialog = std::make_unique<CRemoteUsersDlg>(nullptr, objects.Get(), environment);
    EXPECT_TRUE(dialog->Create());
    return dialog;
  }
  static CRect WindowRect(CRemoteUsersDlg& dialog) {
    CRect rect;
    EXPECT_TRUE(GetWindowRect(dialog.GetSafeHwnd(), &rect));
    return rect;
  }
};

TEST_F(RemoteUsersList, DraggedRowsStayInTheProjectWhereverTheyAreDropped) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  Join(anna.Get(), field.Get());
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field/Anna"));
  ASSERT_TRUE(Press(*dialog, kIdAddToProject));
  CRemoteUsersDlg::CProjectUserListElem& list = *dialog->GetList();
  ASSERT_TRUE(list.PutInput("Anna"));

  Answer("", (std::to_string(kIdProjectUserList) + " 0 0").c_str());  // back onto the list
  list.OnBeginDrag();
  Answer("", (std::to_string(kIdUsersTree) + " 5 1").c_str());  // onto the tree
  list.OnBeginDrag();
  EXPECT_FALSE(list.IsDragStarted());
  EXPECT_EQ(GrantNames(), Names{"Anna"});
  EXPECT_EQ(ListedNames(*dialog), Names{"Anna"});
  EXPECT_EQ(TreeLines(*dialog->GetTree()), (std::vector<std::string>{"All Users", "All Users/Field",
                                                                     "All Users/Field/Anna"}));
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();

  // Without a selection there is nothing to drag.
  ASSERT_TRUE(list.PutInput(""));
  Answer("", (std::to_string(kIdUsersTree) + " 5 1").c_str());
  list.OnBeginDrag();
  EXPECT_EQ(kvui::UnusedScriptedAnswers().size(), 1u);
}

TEST_F(RemoteUsersList, WhileTheListDragsItsRowsTheDialogTakesNothingIn) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> bob = Shared(CLSID_RemoteUser, "Bob");
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field"));
  ASSERT_TRUE(Press(*dialog, kIdAddToProject));
  ASSERT_TRUE(dialog->GetList()->PutInput("Field"));

  // Users the dialog would take in at any other time.
  ComPtr<CDragDropDataObject> users = DataOf({anna.Get(), bob.Get()});
  DROPEFFECT effect = DROPEFFECT_COPY;
  EXPECT_EQ(dialog->DragEnter(users.Get(), 0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_LINK);

  DropProbe probe(dialog.get(), users.Get());
  Answer("", (std::to_string(kProbeId) + " 1 1").c_str());
  dialog->GetList()->OnBeginDrag();
  EXPECT_TRUE(probe.list_dragging);
  EXPECT_EQ(probe.enter, S_OK);
  EXPECT_EQ(probe.enter_effect, DROPEFFECT_NONE);
  EXPECT_EQ(probe.drop, S_OK);
  EXPECT_EQ(probe.drop_effect, DROPEFFECT_NONE);
  EXPECT_EQ(GrantNames(), Names{"Field"});
}

TEST_F(RemoteUsersList, TheDialogReopensWhereItWasClosed) {
  ComPtr<IOptionsStore> options;
  ASSERT_EQ(KVCoCreateOptionsStore(&options), S_OK);
  ComPtr<IUnknown> environment;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, options.Get(), &environment), S_OK);

  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialogIn(environment.Get());
  const CRect first_placement = WindowRect(*dialog);
  ASSERT_TRUE(SetWindowPos(dialog->GetSafeHwnd(), nullptr, 40, 30, 500, 320, SWP_NOZORDER));
  dialog.reset();  // closed: its rectangle is kept
  const char* sides[] = {"Left", "Top", "Right", "Bottom"};
  const int32_t kept[] = {40, 30, 540, 350};
  for (int i = 0; i < 4; ++i) {
    TBinValue<int32_t> value;
    ASSERT_EQ(ReadProperty(environment.Get(), std::string("Remote users\\Window Position ") + sides[i], value,
                           CLSID_Options),
              S_OK)
        << sides[i];
    EXPECT_EQ(value.Get(), kept[i]) << sides[i];
  }

  dialog = OpenDialogIn(environment.Get());
  EXPECT_EQ(WindowRect(*dialog), CRect(40, 30, 540, 350));
  dialog.reset();

  // An empty rectangle leaves the dialog where it would be placed anyway.
  for (const char* side : sides)
    ASSERT_EQ(WriteProperty(environment.Get(), std::string("Remote users\\Window Position ") + side,
                            TBinValue<int32_t>(0), CLSID_Options),
              S_OK);
  dialog = OpenDialogIn(environment.Get());
  EXPECT_EQ(WindowRect(*dialog), first_placement);
}

}  // namespace
