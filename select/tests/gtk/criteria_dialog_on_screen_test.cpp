// The criteria dialogs as a user meets them on a screen: the command run
// the way the host runs it (KVCoExecCommand on a project environment), its
// dialog drawn by the GTK presenter a program with windows installs, and
// the user's choices made in the GTK widgets.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "framework/options/option_readers.h"
#include "platform/com/service_provider.h"
#include "platform/dialogs/gtk/element_dialog_gtk.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/ui/prompt_script.h"
#include "select/frame/select_ids.h"
#include "select/points/select_points_dialog.h"
#include "select/tests/gtk/select_points_on_screen.h"

namespace {

// P1 and P3 from one source, P2 from another.
const char kSourcesJob[] = R"(<objects><obj class="Project" h="1"/>
  <obj class="Layer" h="2"><p id="1">0</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">P1</p><p id="51">rover.05o</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="11"><p id="1">P2</p><p id="51">Level run</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="12"><p id="1">P3</p><p id="51">rover.05o</p><ref id="50" h="1"/></obj>
</objects>)";

// These ids are looked up in the dialog's element tree by WidgetFor, so they have to agree with
// the ids the dialog itself uses.
constexpr int32_t kNameFieldId = 8000;
constexpr int32_t kSourceFieldId = 8088;
constexpr int32_t kPointTypesId = 8008;
constexpr int32_t kEnabledChoiceId = 8005;

// Reads column 0 of the combo's model from the first row to the last, so a text's position in the
// result is also the index gtk_combo_box_set_active takes for it. The column must hold strings. An
// empty model has no first row and gives an empty list.
std::vector<std::string> ComboTexts(GtkComboBox* combo) {
  std::vector<std::string> texts;
  GtkTreeModel* model = gtk_combo_box_get_model(combo);
  GtkTreeIter it;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &it); more; more = gtk_tree_model_iter_next(model, &it)) {
    gchar* text = nullptr;
    // GTK hands out a copy of the string, which is why it is freed below; the -1 ends the list of
    // columns. A cell without text yields null, which must not be passed to std::string.
    gtk_tree_model_get(model, &it, 0, &text, -1);
    texts.emplace_back(text != nullptr ? text : "");
    g_free(text);
  }
  return texts;
}

// Each test gets its own job, environments and registered command, while the GTK presenter is
// shared by the suite. A test passes its user's actions to RunWith and afterwards checks the
// selection through `source` and the stored options through `project`.
class CriteriaDialogOnScreen : public HostModelTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    InstallGtkDialogPresenter();
  }
  // The presenter is set on the class, not on one dialog, so it is taken away here to keep it from
  // outlasting the suite.
  static void TearDownTestSuite() { CElementDialog::SetModalPresenter(nullptr); }

  // The order matters: the project environment is built from the host environment and the loaded
  // job, the selection source is asked of the project, and the command is added to the host
  // environment.
  void SetUp() override {
    // A static initialiser runs once per process, so the resources are registered a single time
    // however many tests run. The comma expression only supplies a value to initialise with.
    static const bool resources = (RegisterModuleResources(GetModuleInstance(), KvModuleResources()), true);
    (void)resources;
    kvui::ResetPromptScript();
    ASSERT_EQ(job.Load(kSourcesJob, env.Get()), S_OK) << job.Error();
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
    ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), job.Object(1), &project), S_OK);
    ComPtr<IServiceProvider> services = project.As<IServiceProvider>();
    ASSERT_TRUE(services);
    ASSERT_EQ(services->QueryService(IID_OF(IPropertyObjectSelectionSource), IID_OF(IPropertyObjectSelectionSource),
                                     source.AsVoidOut()),
              S_OK);
    // RunSelectPointsOnScreen names the command by its class id alone. Adding an instance to the
    // host environment under that id lets the command run here without loading and registering the
    // select module.
    ComPtr<IUnknown> command;
    ASSERT_EQ(TSelectPointsCommand::CreateInstance(nullptr, IID_IUnknown, command.AsVoidOut()), S_OK);
    ASSERT_EQ(THostEnvironment::From(root.Get())->AddHostObject(CLSID_SelectPointsCommand, command.Get()), S_OK);
  }
  void TearDown() override {
    // googletest calls TearDown even after an assertion in SetUp has failed, so there may be no
    // project environment to close.
    if (TEnvironment* e = TEnvironment::From(project.Get())) e->Close();
  }

  // Runs Select Points on the whole job; `user` acts on the dialog once it
  // is on the screen.
  HRESULT RunWith(OnScreenUser user) { return RunSelectPointsOnScreen(project.Get(), job.Object(1), std::move(user)); }

  // Goes from id to the dialog's element and from there to the widget the presenter drew for it.
  // Callers check the widget's type before using it.
  static GtkWidget* WidgetFor(TGtkElementDialog& shown, CElementDialog& dialog, int32_t id) {
    return shown.WidgetOf(dialog.GetRoot().FindElementById(id));
  }
  static void Click(TGtkElementDialog& shown, CElementDialog& dialog, int32_t id) {
    GtkWidget* button = WidgetFor(shown, dialog, id);
    ASSERT_TRUE(GTK_IS_BUTTON(button)) << id;
    // Emits the button's clicked signal directly, so its handlers have run by the time this
    // returns.
    gtk_button_clicked(GTK_BUTTON(button));
  }
  // Found by its caption instead of an id. Setting the state, unlike a click, leaves the box
  // ticked if it already was.
  static void ClearSelectionFirst(TGtkElementDialog& shown, CElementDialog& dialog) {
    GtkWidget* check = shown.WidgetOf(dialog.FindAnswerTarget("Clear current selection"));
    ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(check));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  }
  // Lists the names (property 1) of the selected objects in the set's order; without a selection
  // set the list is empty.
  std::vector<std::string> Selected() {
    ComPtr<IPropertyObjectSet> set;
    source->GetSelection(&set);
    std::vector<std::string> names;
    for (uint32_t i = 0; set && i < set->count(); ++i) {
      ComPtr<IPropertyObject> o;
      set->get_at(i, &o);
      names.push_back(TextAt(o.Get(), 1));
    }
    return names;
  }

  THostFixture job;
  ComPtr<IUnknown> root, project;
  ComPtr<IPropertyObjectSelectionSource> source;
};

// The Source field is an editable drop-down listing the job's sources; the
// one the user chooses is what OK selects by and stores.
TEST_F(CriteriaDialogOnScreen, TheSourceDropDownListsTheJobsSourcesAndSelectsByTheChosenOne) {
  // Filled while the dialog is up and checked after RunWith returns, when the widgets may be gone.
  // The starting values differ from the expected ones, so a step that did not run shows up as a
  // failure.
  std::vector<std::string> offered;
  std::string field;
  bool editable = false;
  int types_rows = 0;
  int enabled_shown = -1;
  std::string name_caption;
  ASSERT_EQ(RunWith([&](TGtkElementDialog& shown, CElementDialog& dialog) {
              GtkWidget* combo = WidgetFor(shown, dialog, kSourceFieldId);
              ASSERT_TRUE(GTK_IS_COMBO_BOX_TEXT(combo)) << "the Source field is drawn as a combo box";
              offered = ComboTexts(GTK_COMBO_BOX(combo));
              editable = gtk_combo_box_get_has_entry(GTK_COMBO_BOX(combo)) != FALSE;
              // A combo box with an entry has that entry as its child; without one the child is
              // something else, hence the condition.
              if (editable) field = gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))));
              // The point types: a list of the kinds, not a caption.
              GtkWidget* types = WidgetFor(shown, dialog, kPointTypesId);
              ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(types));
              GtkWidget* view = gtk_bin_get_child(GTK_BIN(types));
              ASSERT_TRUE(GTK_IS_TREE_VIEW(view));
              // A null parent counts the top-level rows.
              types_rows = gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(view)), nullptr);

              // The name mask's field with its caption before it.
              GtkWidget* name = WidgetFor(shown, dialog, kNameFieldId);
              ASSERT_TRUE(GTK_IS_ENTRY(name));
              // The returned list belongs to the caller and is freed below, but the widgets in it
              // do not. The caption is expected as the first child of the field's parent.
              GList* beside = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(name)));
              if (beside != nullptr && GTK_IS_LABEL(beside->data)) name_caption = gtk_label_get_text(GTK_LABEL(beside->data));
              g_list_free(beside);

              // "Enabled": a drop-down list showing the stored choice
              // (unused), changed to enabled points only.
              GtkWidget* enabled = WidgetFor(shown, dialog, kEnabledChoiceId);
              ASSERT_TRUE(GTK_IS_COMBO_BOX(enabled));
              // Read before the next line changes it, so this is the choice the dialog opened
              // with.
              enabled_shown = gtk_combo_box_get_active(GTK_COMBO_BOX(enabled));
              gtk_combo_box_set_active(GTK_COMBO_BOX(enabled), 0);

              gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);  // "Level run"
              ClearSelectionFirst(shown, dialog);
              // OK comes last because it ends the dialog; everything needed from the widgets has
              // been copied by now.
              Click(shown, dialog, IDOK);
            }),
            S_OK);
  // P1 and P3 share a source, so three points give two entries, in the order the sources first
  // occur in the job.
  EXPECT_EQ(offered, (std::vector<std::string>{"rover.05o", "Level run"}));
  EXPECT_TRUE(editable) << "the user may type a mask too";
  EXPECT_EQ(field, "*") << "the stored mask, by default every source";
  EXPECT_EQ(types_rows, static_cast<int>(PointTypeItems().size()));
  EXPECT_EQ(Selected(), std::vector<std::string>{"P2"});
  // The fallback here, like the -1 for the enabled choice below, differs from the expected value,
  // so a setting that was never stored fails the check.
  EXPECT_EQ(ReadStringPropertyOrDefault(project.Get(), "Select\\Points\\Source mask", "", CLSID_Options), "Level run");
  EXPECT_EQ(name_caption, "Name") << "the field's caption before it";
  EXPECT_EQ(enabled_shown, 2) << "the stored choice: enabled or not, unused";
  EXPECT_EQ(ReadIntSetting(project.Get(), "Select\\Points\\Enabled", -1, CLSID_Options), 0) << "enabled points only";
}

// A mask typed into the field selects by it; "Set default" shows the
// default mask in the field at once.
TEST_F(CriteriaDialogOnScreen, AMaskTypedIntoTheSourceFieldSelectsAndSetDefaultShowsAtOnce) {
  std::string after_default;
  ASSERT_EQ(RunWith([&](TGtkElementDialog& shown, CElementDialog& dialog) {
              GtkWidget* combo = WidgetFor(shown, dialog, kSourceFieldId);
              ASSERT_TRUE(GTK_IS_COMBO_BOX_TEXT(combo));
              GtkEntry* entry = GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo)));
              // A mask other than the default is put in first, so that the "*" read after the
              // click can only come from "Set default".
              gtk_entry_set_text(entry, "Level*");
              Click(shown, dialog, kSetDefaultId);
              // Read straight after the click, with no turn of the main loop in between, so the
              // field must already have changed.
              after_default = gtk_entry_get_text(entry);
              gtk_entry_set_text(entry, "ROVER*");
              ClearSelectionFirst(shown, dialog);
              Click(shown, dialog, IDOK);
            }),
            S_OK);
  EXPECT_EQ(after_default, "*");
  // The sources are written "rover.05o" in lower case, yet "ROVER*" takes P1 and P3; P2's "Level
  // run" does not match.
  EXPECT_EQ(Selected(), (std::vector<std::string>{"P1", "P3"})) << "a typed mask, compared upper-cased";
}

}  // namespace
