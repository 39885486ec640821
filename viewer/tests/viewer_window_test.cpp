// The viewer's window in this process (CTest runs it under xvfb-run): its
// menus, accelerators, toolbar and status bar, the commands they send, the
// about box as a real dialog, and Save As.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/gtk/element_dialog_gtk.h"
#include "platform/objcore/app_folders.h"
#include "platform/testing/bmp_pixels.h"
#include "platform/ui/dialog_font.h"
#include "platform/webview/web_view.h"
#include "viewer/about_dialog.h"
#include "viewer/main_frame.h"
#include "viewer/report_show_app.h"
#include "viewer/viewer_ids.h"
#include "viewer/viewer_strings.h"

namespace fs = std::filesystem;
using namespace reportshow;

namespace {

// Set while the globals are initialised, before main runs, so GTK and WebKit find these values
// when a test first starts them. The lambda's result only gives the constant something to hold.
const bool kEnvironment = [] {
  // The last argument, 1, replaces a value already in the environment; with 0 an inherited one
  // would win.
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  // The file chooser keeps its state in GSettings: in memory, not in a
  // user's dconf (there is no session bus under xvfb-run).
  setenv("GSETTINGS_BACKEND", "memory", 1);
  return true;
}();

// The longest wait, in milliseconds, for a page's title or for the clipboard.
constexpr int kWaitMs = 30000;

std::string Fixture() { return std::string(KV_VIEWER_TEST_DATA) + "/survey_report.html"; }

// Binary mode keeps the bytes as they are, so a saved page can be compared with the fixture
// exactly. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The list is the caller's and is freed here, but the widgets still belong to the container: the
// pointers hold only as long as it keeps them.
std::vector<GtkWidget*> Children(GtkWidget* container) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* it = list; it != nullptr; it = it->next) out.push_back(GTK_WIDGET(it->data));
  g_list_free(list);
  return out;
}

// A menu item's text as shown ("" for a separator) with its shortcut.
std::string ItemText(GtkWidget* item) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "";
  std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  // Stays 0 when the item has no accelerator, and then no "|" part is added. Ctrl+C on "_Copy"
  // gives "_Copy|<Primary>c".
  guint key = 0;
  GdkModifierType mods{};
  if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
  if (key != 0) {
    gchar* name = gtk_accelerator_name(key, mods);
    text += std::string("|") + name;
    g_free(name);
  }
  return text;
}

// Answers the Save As chooser once it shows: the folder and name chosen.
struct TSaveChoice {
  std::string folder;
  std::string name;
  // The name the chooser proposed. It also marks progress: while it is empty, the folder has not
  // been asked for yet.
  std::string offered;
  // Ticks spent waiting for the folder; 200 of them at 50 ms make the ten seconds.
  int rounds = 0;
};

// Runs on a timer while the chooser's modal loop is turning, one step a tick: find the visible
// chooser, note the offered name and ask for the folder, then wait until the folder shows and
// accept. Returning G_SOURCE_CONTINUE asks for another tick; G_SOURCE_REMOVE ends the timer.
gboolean AnswerSaveChooser(gpointer data) {
  auto* choice = static_cast<TSaveChoice*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* chooser = nullptr;
  for (GList* it = windows; it != nullptr; it = it->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
      chooser = GTK_WIDGET(it->data);
  g_list_free(windows);
  if (chooser == nullptr) return G_SOURCE_CONTINUE;
  // The chooser takes a folder on its own time: the name is set, and the
  // choice made, once it shows the folder.
  if (choice->offered.empty()) {
    gchar* offered = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    // A null name is noted as "?", because an empty `offered` would send the next tick through
    // this step again.
    choice->offered = offered != nullptr ? offered : "?";
    g_free(offered);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), choice->folder.c_str());
    return G_SOURCE_CONTINUE;
  }
  gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  // An exact string comparison: the wanted folder must be spelled as GTK reports it, without a
  // trailing slash.
  const bool in_folder = folder != nullptr && choice->folder == folder;
  g_free(folder);
  // Never a test that hangs: after ten seconds the chooser is cancelled.
  if (!in_folder && ++choice->rounds < 200) return G_SOURCE_CONTINUE;
  if (!in_folder) {
    // Cancelling lets the command return with no file written, so the test fails on its comparison
    // of the bytes.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), choice->name.c_str());
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_REMOVE;
}

// Shows a real main frame for each test and records the commands at two points: the observer sees
// them inside the frame, and the callback given to the constructor gets those meant for the
// application. A test triggers a widget and then compares the recorded ids.
class ViewerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use frame_
    // without checking it.
    ASSERT_TRUE(kvweb::OpenDisplay()) << "no display: these tests run under xvfb-run";
    RegisterViewerResources();
    frame_ = std::make_unique<CMainFrame>([this](int32_t id) { app_commands_.push_back(id); });
    ASSERT_TRUE(frame_->Create());
    // Returning true ends a command here, false lets the frame handle it. Printing or saving is
    // thus recorded without a modal dialog that would block the test.
    frame_->SetCommandObserver([this](int32_t id) {
      commands_.push_back(id);
      // The view's commands would open dialogs: only Tab's goes on.
      return id != ID_TAB_NOTHING;
    });
    frame_->Show();
  }

  std::unique_ptr<CMainFrame> frame_;
  // Ids seen by the observer, in the order sent; tests clear it between steps where they need an
  // exact match.
  std::vector<int32_t> commands_;
  // Ids that got as far as the application's callback.
  std::vector<int32_t> app_commands_;
};

// Activates the items while reading their texts, so commands_ fills in menu order and one
// comparison at the end covers the eight commands.
TEST_F(ViewerWindow, MenusShowTheProgramsItemsAndSendTheirCommands) {
  const std::vector<GtkWidget*> headings = Children(frame_->GetMenuBar());
  ASSERT_EQ(headings.size(), 3u);
  const std::vector<std::string> heading_texts = {"_File", "_Edit", "_Help"};
  // An underscore marks the mnemonic letter, an empty text a separator. Print is listed without a
  // shortcut, although Ctrl+P sends its command in the accelerator test.
  const std::vector<std::vector<std::string>> item_texts = {
      {"Save _As...", "", "Page Set_up", "_Print", "Print Pre_view", "", "E_xit"},
      {"_Copy|<Primary>c", "_Select All|<Primary>a"},
      {"_About Korvel Tools Report Viewer..."},
  };
  const std::vector<int32_t> expected = {ID_FILE_SAVE_AS, ID_FILE_PAGE_SETUP, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW,
                                         ID_APP_EXIT,     ID_EDIT_COPY,       ID_EDIT_SELECT_ALL, ID_APP_ABOUT};
  for (size_t h = 0; h < headings.size(); ++h) {
    EXPECT_EQ(gtk_menu_item_get_label(GTK_MENU_ITEM(headings[h])), heading_texts[h]);
    std::vector<std::string> texts;
    for (GtkWidget* item : Children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(headings[h])))) {
      texts.push_back(ItemText(item));
      if (!GTK_IS_SEPARATOR_MENU_ITEM(item)) gtk_menu_item_activate(GTK_MENU_ITEM(item));
    }
    EXPECT_EQ(texts, item_texts[h]);
  }
  EXPECT_EQ(commands_, expected);
}

// Paste and the Insert keys have no menu item, so this is where their commands are checked. Tab
// needs a hand-made key event, since it is not in the window's accelerator groups.
TEST_F(ViewerWindow, AcceleratorsSendTheirCommandsAndTabDoesNothing) {
  struct Key {
    guint key;
    GdkModifierType mods;
    int32_t id;
  } keys[] = {
      {GDK_KEY_p, GDK_CONTROL_MASK, ID_FILE_PRINT},        {GDK_KEY_c, GDK_CONTROL_MASK, ID_EDIT_COPY},
      {GDK_KEY_v, GDK_CONTROL_MASK, ID_EDIT_PASTE},        {GDK_KEY_Insert, GDK_CONTROL_MASK, ID_EDIT_COPY},
      {GDK_KEY_Insert, GDK_SHIFT_MASK, ID_EDIT_PASTE},     {GDK_KEY_a, GDK_CONTROL_MASK, ID_EDIT_SELECT_ALL},
  };
  for (const Key& key : keys) {
    // Cleared for each key, so a key that sends its command twice, or sends another one as well,
    // fails.
    commands_.clear();
    // Goes straight to the window's accelerator groups; neither a key event nor the keyboard focus
    // is involved.
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(frame_->GetWindow()), key.key, key.mods)) << key.id;
    EXPECT_EQ(commands_, std::vector<int32_t>{key.id});
  }
  // Tab (no accelerator to GTK): a key press taken before focus handling,
  // whose command reaches the frame, which does nothing with it. The focus
  // stays where it was.
  GtkWidget* focus_before = gtk_window_get_focus(frame_->GetWindow());
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference to the event's window, so the event must hold one of its own;
  // without it the frame's window would lose a reference it still needs.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(frame_->GetWindow()))));
  event->key.keyval = GDK_KEY_Tab;
  event->key.state = 0;
  GdkKeymapKey* codes = nullptr;
  gint count = 0;
  // The hardware code depends on the display's keymap, so it is looked up. If the keymap has no
  // Tab, the field keeps the 0 from gdk_event_new.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), GDK_KEY_Tab, &codes,
                                        &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
  g_free(codes);
  // An event made by hand has no device; the seat's keyboard is filled in, as in a real key press.
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  commands_.clear();
  gboolean handled = FALSE;
  // Emitting the signal runs the handlers before the call returns, so the result and the commands
  // can be checked without pumping the main loop.
  g_signal_emit_by_name(frame_->GetWindow(), "key-press-event", event, &handled);
  gdk_event_free(event);
  EXPECT_TRUE(handled);
  EXPECT_EQ(commands_, std::vector<int32_t>{ID_TAB_NOTHING});
  EXPECT_EQ(gtk_window_get_focus(frame_->GetWindow()), focus_before);
  // The observer ended the accelerators' commands and the frame kept Tab's to itself, so none went
  // on to the application.
  EXPECT_TRUE(app_commands_.empty());
}

// Checks the labels, images and widths button by button and clicks each in turn, so the commands
// must come in toolbar order.
TEST_F(ViewerWindow, ToolbarHasFourTextButtonsWithTheirStripImagesAndStatusSaysReady) {
  const std::vector<GtkWidget*> buttons = Children(frame_->GetToolbar());
  ASSERT_EQ(buttons.size(), 4u);
  const std::vector<std::string> labels = {"Save As...", "Select All", "Copy", "Print"};
  // The condition never holds, so the loop runs for the full 200 ms; the widths read below need a
  // finished layout.
  kvweb::PumpUntil([] { return false; }, 200);  // laid out
  for (size_t i = 0; i < buttons.size(); ++i) {
    GtkToolButton* button = GTK_TOOL_BUTTON(buttons[i]);
    GtkWidget* label = gtk_tool_button_get_label_widget(button);
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(label)), labels[i]);
    EXPECT_TRUE(gtk_widget_get_visible(label)) << "text beside the image";
    GtkWidget* image = gtk_tool_button_get_icon_widget(button);
    ASSERT_TRUE(GTK_IS_IMAGE(image));
    GdkPixbuf* picture = gtk_image_get_pixbuf(GTK_IMAGE(image));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(picture), 22);
    EXPECT_EQ(gdk_pixbuf_get_height(picture), 20);
    // Magenta is transparent: the corner pixel.
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(picture));
    // With alpha a pixel takes four bytes, red, green, blue, alpha, so index 3 is the alpha of the
    // top left pixel.
    EXPECT_EQ(gdk_pixbuf_get_pixels(picture)[3], 0);
    const int width = gtk_widget_get_allocated_width(buttons[i]);
    EXPECT_GE(width, kMinButtonWidth);
    EXPECT_LE(width, kMaxButtonWidth);
    g_signal_emit_by_name(button, "clicked");
  }
  EXPECT_EQ(commands_, (std::vector<int32_t>{ID_FILE_SAVE_AS, ID_EDIT_SELECT_ALL, ID_EDIT_COPY, ID_FILE_PRINT}));

  // The message area is a container; its first child is the label that shows the text.
  std::vector<GtkWidget*> message = Children(gtk_statusbar_get_message_area(GTK_STATUSBAR(frame_->GetStatusBar())));
  ASSERT_FALSE(message.empty());
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(message.front())), "Ready");

  // Only the list is freed: the icons in it still belong to the window.
  GList* icons = gtk_window_get_icon_list(frame_->GetWindow());
  EXPECT_EQ(g_list_length(icons), 2u);
  g_list_free(icons);
}

// Takes one page through the whole route: load, title, clipboard, a direct save, and a save
// through the chooser.
TEST_F(ViewerWindow, TitleFollowsThePageCopyTakesItsTextAndSaveAsWritesItsBytes) {
  EXPECT_STREQ(gtk_window_get_title(frame_->GetWindow()), "Korvel Tools Report Viewer");
  kvweb::TWebView* browser = frame_->GetView()->GetBrowser();
  frame_->GetView()->Stop();
  frame_->GetView()->Navigate(Fixture());
  ASSERT_TRUE(kvweb::PumpUntil([&] { return browser->Title() == "Survey Report 0759"; }, kWaitMs));
  // The page's title goes before the program's, joined by " - "; before the page was loaded the
  // program's stood alone.
  EXPECT_STREQ(gtk_window_get_title(frame_->GetWindow()), "Survey Report 0759 - Korvel Tools Report Viewer");
  EXPECT_EQ(browser->Uri(), "file://" + Fixture());

  // Select All and Copy put the page's text on the clipboard.
  ASSERT_TRUE(frame_->GetView()->OnCmdMsg(ID_EDIT_SELECT_ALL));
  ASSERT_TRUE(frame_->GetView()->OnCmdMsg(ID_EDIT_COPY));
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::string copied;
  // Copying ends in the web process some time after the command returns, so the clipboard is asked
  // repeatedly. The result of the wait is not needed: the checks below fail with the copied text
  // if it ran out.
  kvweb::PumpUntil(
      [&] {
        gchar* text = gtk_clipboard_wait_for_text(clipboard);
        copied = text != nullptr ? text : "";
        g_free(text);
        return copied.find("STN1") != std::string::npos;
      },
      kWaitMs);
  EXPECT_NE(copied.find("Survey Report 0759"), std::string::npos) << copied;
  EXPECT_NE(copied.find("STN1"), std::string::npos) << copied;

  const fs::path saved = fs::temp_directory_path() / ("viewer_saved_" + std::to_string(::getpid()) + ".html");
  // The temporary stream closes at the end of the statement, so the old text is on disk before the
  // save, which must replace it completely.
  std::ofstream(saved) << "an older file";
  ASSERT_TRUE(frame_->GetView()->SaveDocumentAs(saved.string()));
  EXPECT_EQ(ReadAll(saved.string()), ReadAll(Fixture()));
  // A file that cannot be created gives false, not an exception.
  EXPECT_FALSE(frame_->GetView()->SaveDocumentAs("/no-such-folder/report.html"));

  // The command: GTK's file chooser offers the report's name; the file
  // chosen gets the page's bytes.
  fs::remove(saved);
  // With the earlier file removed, bytes found at this path afterwards can only come from the
  // chooser's save.
  TSaveChoice choice{saved.parent_path().string(), saved.filename().string(), "", 0};
  // Started before the command, because OnCmdMsg does not return until the chooser is answered.
  // The callback uses `choice` on this stack frame.
  g_timeout_add(50, AnswerSaveChooser, &choice);
  ASSERT_TRUE(frame_->GetView()->OnCmdMsg(ID_FILE_SAVE_AS));
  EXPECT_EQ(choice.offered, "survey_report.html");
  EXPECT_EQ(ReadAll(saved.string()), ReadAll(Fixture()));
  fs::remove(saved);
}

TEST_F(ViewerWindow, TheAboutBoxIsARealDialogWithItsRowsAndTheLicence) {
  const fs::path folder = fs::temp_directory_path() / ("viewer_about_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The length is given because a plain literal would end at its zero byte: 13 characters, the
  // zero and 6 more make 20.
  std::ofstream(folder / "license.txt", std::ios::binary) << std::string("Licence text.\0hidden", 20);
  // The slash is needed: file names are appended directly to the application folder.
  SetAppDir(folder.string() + "/");
  CAboutDlg about(frame_->GetSafeHwnd());
  // The constructor has already read the licence, so the folder can go before the dialog is shown.
  SetAppDir("");
  fs::remove_all(folder);

  TGtkElementDialog shown(about, frame_->GetWindow());
  ASSERT_TRUE(shown.IsValid());
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown.Window())), "About Korvel Tools Report Viewer");
  GtkWidget* licence = shown.WidgetOf(about.GetLicenceElem());
  // The licence is a text view inside a scrolled window, hence the extra step to its child below.
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(licence));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(licence))));
  GtkTextIter from, to;
  gtk_text_buffer_get_bounds(buffer, &from, &to);
  gchar* text = gtk_text_buffer_get_text(buffer, &from, &to, FALSE);
  EXPECT_STREQ(text, "Licence text.");
  g_free(text);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shown.WidgetOf(about.GetRoot().GetItem(0, 1)))),
               "Korvel Tools Report Viewer V1.0");
  GtkWidget* ok = shown.WidgetOf(about.GetRoot().GetItem(6, 0));
  // Queued before Run, the click is delivered once Run's loop is turning. The plus turns the
  // lambda into the plain function pointer GLib takes.
  g_idle_add(
      +[](gpointer button) {
        gtk_button_clicked(GTK_BUTTON(button));
        return G_SOURCE_REMOVE;
      },
      ok);
  EXPECT_EQ(shown.Run(), IDOK);
}

}  // namespace

namespace {

// The about box the application opens: found among the toplevels, its
// font read, then closed as a user closes it.
struct TAboutWatch {
  std::string family;
  double pixels = 0;
  // Tells a box that never appeared from one with empty values.
  bool seen = false;
  // The window's small icon: its size and pixels (0xAARRGGBB) of it.
  int icon_width = 0, icon_height = 0;
  // Sampled at (0, 0) and (8, 3); both stay 0 if the icon is not 16 by 16.
  uint32_t icon_corner = 0, icon_title_bar = 0;
};

// Rows are found by the rowstride, which can be larger than width times channels. An image without
// alpha counts as opaque: red 0x12, green 0x34, blue 0x56 give 0xFF123456. The point must lie
// inside the image.
uint32_t PixbufPixel(GdkPixbuf* image, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                    x * gdk_pixbuf_get_n_channels(image);
  const uint32_t alpha = gdk_pixbuf_get_has_alpha(image) ? p[3] : 0xFF;
  return alpha << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// Polls from a timer, since the command that opens the box is blocked in its modal loop. The box
// is picked by its title among the visible dialogs; what it shows is copied to the watch before it
// is closed.
gboolean CloseAboutWhenShown(gpointer data) {
  auto* watch = static_cast<TAboutWatch*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* about = nullptr;
  for (GList* it = windows; it != nullptr; it = it->next) {
    // A toplevel may have no title, so null is ruled out before the string is built.
    const gchar* title = gtk_window_get_title(GTK_WINDOW(it->data));
    if (GTK_IS_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)) && title != nullptr &&
        std::string(title) == "About Korvel Tools Report Viewer")
      about = GTK_WIDGET(it->data);
  }
  g_list_free(windows);
  if (about == nullptr) return G_SOURCE_CONTINUE;
  PangoFontDescription* font = nullptr;
  GtkStyleContext* style = gtk_widget_get_style_context(about);
  // The style context hands out a copy of the font description, which is why it is freed below.
  gtk_style_context_get(style, gtk_style_context_get_state(style), "font", &font, nullptr);
  if (font != nullptr) {
    // Copied into a string, because the family name goes away with the description.
    watch->family = pango_font_description_get_family(font);
    // GTK keeps sizes in points: at the display's 96 dots an inch.
    watch->pixels = pango_font_description_get_size(font) * 96.0 / 72.0 / PANGO_SCALE;
    pango_font_description_free(font);
  }
  if (GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(about))) {
    watch->icon_width = gdk_pixbuf_get_width(icon);
    watch->icon_height = gdk_pixbuf_get_height(icon);
    // The samples below are fixed points of a 16-pixel icon; in a smaller one (8, 3) could lie
    // outside the pixels.
    if (watch->icon_width == 16 && watch->icon_height == 16) {
      watch->icon_corner = PixbufPixel(icon, 0, 0);
      watch->icon_title_bar = PixbufPixel(icon, 8, 3);
    }
  }
  watch->seen = true;
  // Asks for the close as the title bar's button does, which ends the modal loop and lets
  // OnCommand return.
  gtk_window_close(GTK_WINDOW(about));
  return G_SOURCE_REMOVE;
}

// Runs the real application object: the ini file must reach the dialog font through InitInstance
// and show in the box that the About command opens.
TEST(ViewerApplication, StartsWithReportShowIniAndShowsTheAboutBoxInItsDialogFont) {
  ASSERT_TRUE(kvweb::OpenDisplay()) << "no display: these tests run under xvfb-run";
  RegisterViewerResources();
  const fs::path folder = fs::temp_directory_path() / ("viewer_app_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "ReportShow.ini") << "[Language]\nDlgFont=DejaVu Serif\nDlgFontHt=-14\n";
  // Must come before InitInstance, which looks for the ini file in this folder.
  SetAppDir(folder.string() + "/");

  CReportShowApplication app;
  ASSERT_TRUE(app.InitInstance(TCommandLine{}));
  EXPECT_STREQ(gtk_window_get_title(app.GetMainFrame()->GetWindow()), "Korvel Tools Report Viewer");
  TAboutWatch watch;
  // The timer has to be running before OnCommand, which returns only after the box is closed.
  g_timeout_add(50, CloseAboutWhenShown, &watch);
  app.GetMainFrame()->OnCommand(ID_APP_ABOUT);
  EXPECT_TRUE(watch.seen);
  EXPECT_EQ(watch.family, "DejaVu Serif");
  // A height of -14 means 14 pixels: GTK holds it as 10.5 points, and 10.5 * 96 / 72 is 14.
  EXPECT_NEAR(watch.pixels, 14.0, 0.01);
  // Its small icon: the program's 32-pixel picture at half its size, the
  // magenta ground see-through, the title bar of the sheet as drawn.
  EXPECT_EQ(watch.icon_width, 16);
  EXPECT_EQ(watch.icon_height, 16);
  EXPECT_EQ(watch.icon_corner >> 24, 0u) << std::hex << watch.icon_corner;
  const std::string picture = std::string(KV_VIEWER_TEST_DATA) + "/../../res/bitmap.10000.bmp";
  // At half size, icon pixel (8, 3) comes from columns 16 and 17 and rows 6 and 7 of the picture;
  // (17, 7) is one of those four.
  const std::optional<uint32_t> title_bar = kvtest::BmpFilePixel(picture, 17, 7);
  ASSERT_TRUE(title_bar) << picture;
  // The bitmap's pixel is compared as opaque, so full alpha is added to it first.
  EXPECT_EQ(watch.icon_title_bar, 0xFF000000u | *title_bar) << std::hex << watch.icon_title_bar;

  SetAppDir("");
  // The dialog font is shared by the whole process, so the default is put back for later tests.
  SetSystemDlgFont(SystemDlgFont{});
  fs::remove_all(folder);
}

}  // namespace
