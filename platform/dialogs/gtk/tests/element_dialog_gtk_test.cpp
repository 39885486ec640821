/*
 * Runs the GTK presenter against a small dialog on a real display and checks both directions: the
 * model's state reaching the widgets, and clicks reaching the model. The fixture builds the dialog
 * with its elements, and each test then constructs a presenter over it. Tests that need the modal
 * loop queue their user action as an idle callback before calling Run, because Run blocks until
 * the model ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/edit_element.h"
#include "platform/dialogs/gtk/element_dialog_gtk.h"
#include "platform/dialogs/gtk/icon_element.h"
#include "platform/ui/dialog_font.h"

namespace {

constexpr uint32_t kReadOnlyMultiLine = 0x50200844;

class Presenter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run"; }
  // The dialog font is shared state, so a test that sets it must not leak it into the next one.
  void TearDown() override { SetSystemDlgFont(SystemDlgFont{}); }

  // An about-box-like dialog: a picture and a text, a read-only licence,
  // a check box and OK.
  // As an about box fills its licence: once the controls exist.
  class CLicenceDialog : public CElementDialog {
   public:
    CLicenceDialog() : CElementDialog(nullptr, "About Tests", nullptr, true, 2000) {}
    CEditDialogElem* licence = nullptr;

   protected:
    bool OnInitDialog() override {
      // The base runs first because it creates the controls that the text put in below needs.
      const bool ok = CElementDialog::OnInitDialog();
      // 8-bit text as a licence file may hold it (Latin-1 e acute).
      licence->PutInput("Licence terms \xE9t\xE9");
      return ok;
    }
  };
  // Members are initialized before the constructor body, so every element exists when the rows are
  // filled.
  struct TDialog {
    CLicenceDialog dialog;
    CStaticDialogElem* text = new CStaticDialogElem("Tests V1.0", -1, 0, nullptr);
    CEditDialogElem* licence = new CEditDialogElem("", 100, 0, nullptr, kReadOnlyMultiLine);
    CCheckDialogElem* check = new CCheckDialogElem("Remember", 5, false, 0, nullptr);
    CButtonDialogElem* ok = new CButtonDialogElem("OK", 1, 0, nullptr);
    TDialog() {
      // The picture and the text share row 0 half and half; the other rows hold one element at
      // full weight.
      dialog.AddItem(new CIconDialogElem("", 10000, false, nullptr), 0, 0.5, false);
      dialog.AddItem(text, 0, 0.5, false);
      dialog.AddItem(licence, 1, 1, false);
      // Row 1, the licence, is given the whole of the extra height, which the expand checks in the
      // first test rely on.
      dialog.GetRoot().SetRowPerCent(1, 1.0);
      dialog.AddItem(check, 2, 1, false);
      dialog.AddItem(ok, 3, 1, false);
      // Must be set before a presenter is built on the dialog, since building one runs
      // OnInitDialog, which writes through this pointer.
      dialog.licence = licence;
    }
  };

  // The widget registered for a multi-line edit is its scroller, so the text view is taken from
  // inside it. The text comes back as an allocated copy, freed once it is in the string.
  static std::string BufferText(GtkWidget* scroller) {
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(scroller));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter from, to;
    gtk_text_buffer_get_bounds(buffer, &from, &to);
    gchar* text = gtk_text_buffer_get_text(buffer, &from, &to, FALSE);
    std::string out = text;
    g_free(text);
    return out;
  }
};

TEST_F(Presenter, DrawsEachElementInTheDialogFontWithTheLicenceReadOnlyAndUnselected) {
  // The negative height means 13 pixels, which the size check below converts back to.
  SetSystemDlgFont({"DejaVu Sans", -13});
  TDialog about;
  TGtkElementDialog shown(about.dialog, nullptr);
  ASSERT_TRUE(shown.IsValid());
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown.Window())), "About Tests");

  GtkWidget* label = shown.WidgetOf(about.text);
  ASSERT_TRUE(GTK_IS_LABEL(label));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Tests V1.0");
  PangoFontDescription* font = nullptr;
  GtkStyleContext* style = gtk_widget_get_style_context(label);
  gtk_style_context_get(style, gtk_style_context_get_state(style), "font", &font, nullptr);
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(pango_font_description_get_family(font), "DejaVu Sans");
  // GTK keeps sizes in points: 13 pixels at the display's 96 dots an inch.
  EXPECT_NEAR(pango_font_description_get_size(font) * 96.0 / 72.0 / PANGO_SCALE, 13.0, 0.01);
  pango_font_description_free(font);

  GtkWidget* licence = shown.WidgetOf(about.licence);
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(licence));
  // The single byte E9 must arrive as the UTF-8 pair C3 A9, because GTK text is UTF-8.
  EXPECT_EQ(BufferText(licence), "Licence terms \xC3\xA9t\xC3\xA9");
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(licence));
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
  EXPECT_FALSE(gtk_text_buffer_get_has_selection(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))));
  // The licence row takes the extra height, the others keep theirs.
  EXPECT_TRUE(gtk_widget_compute_expand(gtk_widget_get_parent(licence), GTK_ORIENTATION_VERTICAL));
  EXPECT_FALSE(gtk_widget_compute_expand(gtk_widget_get_parent(label), GTK_ORIENTATION_VERTICAL));

  EXPECT_TRUE(GTK_IS_IMAGE(shown.WidgetOf(about.dialog.GetRoot().GetItem(0, 0))));
  EXPECT_TRUE(GTK_IS_BUTTON(shown.WidgetOf(about.ok)));
}

TEST_F(Presenter, ClicksReachTheModelWhichEndsTheRun) {
  TDialog about;
  TGtkElementDialog shown(about.dialog, nullptr);
  ASSERT_TRUE(shown.IsValid());
  struct TClicks {
    GtkWidget* check;
    GtkWidget* ok;
  } clicks{shown.WidgetOf(about.check), shown.WidgetOf(about.ok)};
  // The callback waits until Run's loop is turning. `clicks` may live on this stack frame because
  // Run does not return before the OK click has been handled.
  g_idle_add(
      +[](gpointer data) {
        auto* c = static_cast<TClicks*>(data);
        // The check box goes first, as the OK click ends the run and takes the data over.
        gtk_button_clicked(GTK_BUTTON(c->check));
        gtk_button_clicked(GTK_BUTTON(c->ok));
        return G_SOURCE_REMOVE;
      },
      &clicks);
  EXPECT_EQ(shown.Run(), IDOK);
  // OK took the control's data into the element.
  EXPECT_TRUE(about.check->IsChecked());
}

TEST_F(Presenter, ClosingTheWindowCancels) {
  TDialog about;
  TGtkElementDialog shown(about.dialog, nullptr);
  ASSERT_TRUE(shown.IsValid());
  g_idle_add(
      +[](gpointer data) {
        // Goes the way of the window's own close button, so the presenter's close handling is
        // exercised rather than a plain destroy.
        gtk_window_close(GTK_WINDOW(data));
        return G_SOURCE_REMOVE;
      },
      shown.Window());
  EXPECT_EQ(shown.Run(), IDCANCEL);
  // The model itself must have ended too, not just the GTK loop.
  EXPECT_TRUE(about.dialog.HasEnded());
}

}  // namespace
