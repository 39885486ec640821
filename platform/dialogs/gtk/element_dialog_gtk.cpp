/*
 * Shows a CElementDialog as a modal GTK window and carries input both ways. The constructor
 * creates the model, builds widgets from its rows of elements, and collects closures that copy
 * model state into them. Widget signals reach the model through THandler; except for plain typing
 * into an edit, AfterInput then updates the controls and redraws from the model, with
 * showing_model_ keeping the redraw's own signals from counting as input. Run repeats the GTK loop
 * until the model has ended. FollowLayout moves the model's windows to where their widgets are
 * drawn before keys and help clicks are dispatched.
 */
#include "platform/dialogs/gtk/element_dialog_gtk.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/edit_element.h"
#include "platform/dialogs/gtk/gtk_input.h"
#include "platform/dialogs/gtk/icon_element.h"
#include "platform/dialogs/gtk/resource_images.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/context_help.h"
#include "platform/ui/dialog_font.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/help_windows.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

// The edit styles the presenter draws differently.
constexpr uint32_t kEditMultiLine = 0x0004;
constexpr uint32_t kEditReadOnly = 0x0800;

constexpr int kIconSize = 32;
// The least height of a multi-line edit, in text lines, when its own size asks for less.
constexpr int kMinTextLines = 10;

// The CSS that puts a dialog in the SystemDlgFont. The height is a
// character height in pixels (a positive cell height is taken alike, near
// enough for a dialog); 0 and an empty face keep the theme's.
std::string FontCss(const SystemDlgFont& font) {
  // A face "Sans" with height -13 gives * {font-family: "Sans";font-size: 13px;}. Quotes,
  // backslashes, line breaks, semicolons and closing braces are dropped from the face, as they
  // would end the name or the rule early.
  std::string rules;
  if (!font.face.empty()) {
    std::string face;
    for (char c : font.face)
      if (c != '"' && c != '\\' && c != '\n' && c != ';' && c != '}') face += c;
    rules += "font-family: \"" + face + "\";";
  }
  if (font.height != 0) rules += "font-size: " + std::to_string(font.height < 0 ? -font.height : font.height) + "px;";
  return rules.empty() ? std::string() : "* {" + rules + "}";
}

// The pixel size from which least heights of edits and lists are worked out: -13 gives 13, and 0,
// the theme's own size, is taken as 10.
int FontPixels(const SystemDlgFont& font) {
  const int size = font.height < 0 ? -font.height : font.height;
  return size > 0 ? size : 10;
}

// Texts of the model are 8-bit where they come from files: shown as UTF-8,
// read as Windows-1252 when they are not UTF-8 already.
std::string DisplayText(const std::string& text) {
  // A lone byte E9 isn't valid UTF-8, so it is read as the Windows-1252 é and comes out as the two
  // bytes C3 A9.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* converted = g_convert_with_fallback(text.data(), static_cast<gssize>(text.size()), "UTF-8", "WINDOWS-1252",
                                             "?", nullptr, nullptr, nullptr);
  if (converted == nullptr) return g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = converted;
  g_free(converted);
  return out;
}

// The picture the dialog set as its window's small icon, as GTK takes a
// window's icon; null when it set none.
GdkPixbuf* SmallIconOf(HWND window) {
  auto icon = reinterpret_cast<HICON>(SendMessage(window, WM_GETICON, ICON_SMALL, 0));
  cairo_surface_t* surface = icon != nullptr ? KVGetIconSurface(icon) : nullptr;
  if (surface == nullptr) return nullptr;
  // The pixbuf has pixels of its own, so the surface can be released right after. The caller owns
  // the pixbuf and must unref it.
  GdkPixbuf* picture = gdk_pixbuf_get_from_surface(surface, 0, 0, cairo_image_surface_get_width(surface),
                                                   cairo_image_surface_get_height(surface));
  cairo_surface_destroy(surface);
  return picture;
}

// The presenters showing a dialog now, the newest last.
std::vector<TGtkElementDialog*>& ShownPresenters() {
  // The constructor adds a presenter once its window is built and the destructor takes it out, so
  // the pointers here never outlive their objects.
  static std::vector<TGtkElementDialog*> shown;
  return shown;
}

std::string BufferText(GtkTextBuffer* buffer) {
  GtkTextIter from;
  GtkTextIter to;
  gtk_text_buffer_get_bounds(buffer, &from, &to);
  gchar* all = gtk_text_buffer_get_text(buffer, &from, &to, FALSE);
  std::string text = all;
  g_free(all);
  return text;
}

// The texts a one-column list model holds, in order.
std::vector<std::string> ModelTexts(GtkTreeModel* model) {
  std::vector<std::string> texts;
  GtkTreeIter it;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &it); more; more = gtk_tree_model_iter_next(model, &it)) {
    gchar* text = nullptr;
    // GTK hands out a copy of the string, which has to be freed here; a cell never set gives null
    // and counts as an empty text.
    gtk_tree_model_get(model, &it, 0, &text, -1);
    texts.emplace_back(text != nullptr ? text : "");
    g_free(text);
  }
  return texts;
}

// Converted the same way as the texts put into the widgets. Compared raw, a list with 8-bit texts
// would look changed at each refresh and be refilled.
std::vector<std::string> ListTexts(const CListBoxDialogElem* list) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < list->GetCount(); ++i) texts.push_back(DisplayText(list->GetText(i)));
  return texts;
}

void SetEntryText(GtkEntry* entry, const std::string& text) {
  // Replacing the text disturbs the user's cursor and selection, so the entry is touched only when
  // the model's text differs, as after input the model altered.
  if (text != gtk_entry_get_text(entry)) gtk_entry_set_text(entry, text.c_str());
}

// The list box's entries and which of them are selected, as the model has them.
void ShowListEntries(GtkTreeView* view, const CListBoxDialogElem* list) {
  GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(view));
  const std::vector<std::string> texts = ListTexts(list);
  // Clearing the store loses the selection and the scroll position, so the rows are rebuilt only
  // when a text was added, removed, moved or changed.
  if (ModelTexts(GTK_TREE_MODEL(store)) != texts) {
    gtk_list_store_clear(store);
    for (const std::string& text : texts) gtk_list_store_insert_with_values(store, nullptr, -1, 0, text.c_str(), -1);
  }
  GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
  GtkTreeIter it;
  // Row and entry are walked in step, which works because the store now holds the list's texts in
  // the same order.
  int32_t index = 0;
  for (gboolean more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &it); more;
       more = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &it), ++index) {
    if (list->GetSel(index)) {
      gtk_tree_selection_select_iter(selection, &it);
    } else {
      gtk_tree_selection_unselect_iter(selection, &it);
    }
  }
}

// The user's selection into the list, as clicks: each entry whose state
// changed is clicked (a click toggles in a box of several, and selects
// the one entry in a box of one), so the dialog hears of it as of a click.
void TakeListSelection(GtkTreeView* view, CListBoxDialogElem* list) {
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
  bool any = false;
  GtkTreeIter it;
  int32_t index = 0;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &it); more && index < list->GetCount();
       more = gtk_tree_model_iter_next(model, &it), ++index) {
    const bool selected = gtk_tree_selection_iter_is_selected(selection, &it) != FALSE;
    any = any || selected;
    // In a box of one, the entry that lost its selection isn't clicked, since a click would select
    // it again: going from entry 1 to entry 3 clicks 3 alone. In a box of several both kinds of
    // change are clicked.
    if (selected != list->GetSel(index) && (selected || list->IsMultipleSelection())) list->Click(index);
  }
  // A box of one with no row selected has no entry to click, so the empty choice is set directly.
  if (!any && !list->IsMultipleSelection()) list->SetCurSel(-1);
}

// The combo box's entries, its chosen one and its field's text.
void ShowComboEntries(GtkComboBoxText* combo, const CListDialogElem* list) {
  const std::vector<std::string> texts = ListTexts(list);
  if (ModelTexts(gtk_combo_box_get_model(GTK_COMBO_BOX(combo))) != texts) {
    gtk_combo_box_text_remove_all(combo);
    for (const std::string& text : texts) gtk_combo_box_text_append_text(combo, text.c_str());
  }
  // The order matters: refilling drops the active entry, so it is set after the texts, and
  // choosing an entry writes its text into the field, so the model's field text comes last.
  if (gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) != list->GetCurrentSel())
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), list->GetCurrentSel());
  if (gtk_combo_box_get_has_entry(GTK_COMBO_BOX(combo)))
    SetEntryText(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))), DisplayText(list->GetEditText()));
}

// The user's choice or typing into the combo box: a chosen entry as a
// click on it, a typed text as the field's input.
void TakeComboInput(GtkComboBoxText* combo, CListDialogElem* list) {
  const int32_t index = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  // GTK sets the active index to -1 once the user types into the field, so a valid index means a
  // chosen entry. It is picked again only if the current entry or the field's text differs, which
  // keeps a repeated signal from counting as a new choice.
  if (index >= 0 && index < list->GetCount()) {
    if (index != list->GetCurrentSel() || list->GetEditText() != list->GetText(index))
      list->Pick(list->GetText(index), false);
    return;
  }
  if (gtk_combo_box_get_has_entry(GTK_COMBO_BOX(combo)))
    list->PutInput(gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo)))));
}

}  // namespace

// The data of one signal connection, allocated when connecting and deleted by GLib together with
// the closure. The callbacks ask the presenter's showing_model_ before they run action or
// row_action; a connection fills one of the two.
struct TGtkElementDialog::THandler {
  TGtkElementDialog* presenter;
  std::function<void()> action;
  // For a row's activation: the row's index.
  std::function<void(int32_t)> row_action;
};

TGtkElementDialog::TGtkElementDialog(CElementDialog& dialog, GtkWindow* parent) : dialog_(dialog) {
  // If the model can't be created, no window is built and the presenter isn't listed; Run then
  // finds nothing to show and answers -1.
  if (!dialog_.Create()) {
    dialog_.DestroyWindow();
    return;
  }
  dialog_.UpdateDialogControls();
  window_ = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(window_), DisplayText(dialog_.GetCaption()).c_str());
  // The window takes its own reference to the icon, so the one handed over by SmallIconOf is given
  // back here.
  if (GdkPixbuf* icon = SmallIconOf(dialog_.GetSafeHwnd())) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
  gtk_container_set_border_width(GTK_CONTAINER(window_), 8);

  // The provider must exist before the first call of Styled, which does nothing without one. An
  // empty rule leaves font_css_ unset and the theme's font in place.
  const std::string css = FontCss(GetSystemDlgFont());
  if (!css.empty()) {
    font_css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(font_css_, css.c_str(), -1, nullptr);
  }
  Styled(window_);
  // Needed before BuildContainer, because Captioned puts the captions into this group to give them
  // one width.
  captions_ = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window_));
  GtkWidget* root = BuildContainer(&dialog_.GetRoot());
  gtk_box_pack_start(GTK_BOX(content), root, TRUE, TRUE, 0);
  // ShowModel has to come after this call: show_all makes every widget visible, and ShowModel then
  // hides those of elements the model doesn't show. It also fills lists and combo boxes, which are
  // built empty.
  gtk_widget_show_all(content);
  ShowModel();

  // Before the focused widget: the key goes through the message loop.
  gtk_widget_add_events(window_, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK);
  // Answering TRUE ends the event here; FALSE lets it go on to the focused widget, which is how
  // ordinary typing gets through.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) {
                     return static_cast<TGtkElementDialog*>(self)->KeyPressed(event) ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) {
                     return static_cast<TGtkElementDialog*>(self)->ButtonPressed(event) ? TRUE : FALSE;
                   }),
                   this);
  ShownPresenters().push_back(this);
}

TGtkElementDialog::~TGtkElementDialog() {
  // Taken off the list first, so Showing can't hand out a presenter that is being torn down. The
  // widgets go before the model's windows, since their handlers and closures point at its
  // elements.
  std::vector<TGtkElementDialog*>& shown = ShownPresenters();
  shown.erase(std::remove(shown.begin(), shown.end(), this), shown.end());
  if (window_ != nullptr) gtk_widget_destroy(window_);
  if (font_css_ != nullptr) g_object_unref(font_css_);
  if (captions_ != nullptr) g_object_unref(captions_);
  dialog_.DestroyWindow();
}

TGtkElementDialog* TGtkElementDialog::Showing(const CElementDialog* dialog) {
  const std::vector<TGtkElementDialog*>& shown = ShownPresenters();
  // Searched from the back, so the newest presenter of a dialog is the one found.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    if (&(*it)->dialog_ == dialog) return *it;
  return nullptr;
}

// For an element with a caption this is the field itself, not the row around both; for a
// multi-line edit it is the scroller, not the text view. An element without a widget gives null.
GtkWidget* TGtkElementDialog::WidgetOf(const CDialogElement* elem) const {
  auto found = widgets_.find(elem);
  return found != widgets_.end() ? found->second : nullptr;
}

// A provider added to a style context reaches that one widget and not its children, so whoever
// builds a widget inside another has to style both.
void TGtkElementDialog::Styled(GtkWidget* widget) {
  if (font_css_ != nullptr)
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(font_css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkWidget* TGtkElementDialog::BuildContainer(CContainerDialogElem* container) {
  GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  for (int32_t row = 0; row < container->GetRowsCount(); ++row) {
    const int32_t count = container->GetItemCount(row);
    // An empty row would still add its spacing of 6 to the column, so it gets no line.
    if (count == 0) continue;
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    for (int32_t pos = 0; pos < count; ++pos) {
      CDialogElement* elem = container->GetItem(row, pos);
      GtkWidget* widget = BuildElement(elem);
      // Elements with a weight share the spare width of the line, others keep their natural width.
      // Rows with a percentage share the spare height in the same way; the size of the weight or
      // percentage plays no part.
      const bool wide = container->GetItemWeight(elem) > 0;
      if (wide) gtk_widget_set_hexpand(widget, TRUE);
      gtk_box_pack_start(GTK_BOX(line), widget, wide, TRUE, 0);
    }
    const bool tall = container->GetRowPerCent(row) > 0;
    if (tall) gtk_widget_set_vexpand(line, TRUE);
    gtk_box_pack_start(GTK_BOX(rows), line, tall, TRUE, 0);
  }
  // Containers are recorded like other elements, so ShowModel can hide or disable a whole group
  // through its box.
  widgets_[container] = rows;
  return rows;
}

GtkWidget* TGtkElementDialog::BuildElement(CDialogElement* elem) {
  // The first test that matches decides, so their order counts: a check box is asked for before
  // CanPress, which would draw a pressable element as a plain button. Containers return at once
  // because BuildContainer records them itself and they take no caption.
  if (elem->IsClassOf("CContainerDialogElem")) return BuildContainer(static_cast<CContainerDialogElem*>(elem));

  GtkWidget* widget = nullptr;
  const std::string name = DisplayText(elem->GetName());
  if (elem->IsClassOf("CIconDialogElem")) {
    auto* icon = static_cast<CIconDialogElem*>(elem);
    // An icon that names no module of its own is looked up in the dialog's.
    HINSTANCE module = icon->GetModule() != nullptr ? icon->GetModule() : dialog_.GetModule();
    GdkPixbuf* image = LoadIconResource(module, icon->GetIcon());
    // A picture of 48 by 48 is scaled to 32 by 32. Scaling gives a new pixbuf, so the loaded one
    // is released and replaced by it.
    if (image != nullptr && (gdk_pixbuf_get_width(image) != kIconSize || gdk_pixbuf_get_height(image) != kIconSize)) {
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(image, kIconSize, kIconSize, GDK_INTERP_BILINEAR);
      g_object_unref(image);
      image = scaled;
    }
    // An icon that couldn't be loaded still gets an empty image widget, so the element has an
    // entry in widgets_ like the others. The image keeps its own reference to the pixbuf.
    widget = image != nullptr ? gtk_image_new_from_pixbuf(image) : gtk_image_new();
    if (image != nullptr) g_object_unref(image);
  } else if (elem->IsClassOf("CEditDialogElem")) {
    widget = BuildEdit(elem);
  } else if (elem->IsClassOf("CListDialogElem") && static_cast<CListDialogElem*>(elem)->IsComboBox()) {
    widget = BuildCombo(static_cast<CListDialogElem*>(elem));
  } else if (elem->IsClassOf("CListBoxDialogElem")) {
    widget = BuildList(static_cast<CListBoxDialogElem*>(elem));
  } else if (elem->IsClassOf("CChoiceDialogElem")) {
    widget = BuildChoice(elem);
  } else if (elem->IsClassOf("CCheckDialogElem")) {
    widget = gtk_check_button_new_with_label(name.c_str());
    // Set before ConnectPress, so that giving the box its first state isn't taken for a press by
    // the user.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), elem->ControlValue().AsBool());
    show_model_.push_back([widget, elem] {
      const gboolean checked = elem->ControlValue().AsBool() ? TRUE : FALSE;
      if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) != checked)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), checked);
    });
    ConnectPress(widget, "toggled", elem);
  } else if (elem->CanPress()) {
    widget = gtk_button_new_with_label(name.c_str());
    gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
    ConnectPress(widget, "clicked", elem);
  } else {
    // A static text, and what the presenter has no drawing of: its caption.
    // One line each, as the texts are written (a wrapped label would ask
    // for a window sized at its narrowest).
    widget = gtk_label_new(name.c_str());
    gtk_label_set_xalign(GTK_LABEL(widget), 0);
  }
  Styled(widget);
  // Reaches the label inside a button or check box and the entry inside a combo box, which don't
  // get the font from their parent's context.
  if (GTK_IS_BIN(widget) && gtk_bin_get_child(GTK_BIN(widget)) != nullptr)
    Styled(gtk_bin_get_child(GTK_BIN(widget)));
  widgets_[elem] = widget;
  return Captioned(elem, widget);
}

GtkWidget* TGtkElementDialog::Captioned(CDialogElement* elem, GtkWidget* field) {
  // Fields, lists and choices don't draw their own name; buttons, check boxes and static texts
  // have it as their label already and would show it twice.
  const bool has_caption = elem->IsClassOf("CValueFieldDialogElem") || elem->IsClassOf("CListBoxDialogElem") ||
                           elem->IsClassOf("CChoiceDialogElem");
  if (!has_caption || elem->GetName().empty()) return field;
  GtkWidget* caption = gtk_label_new(DisplayText(elem->GetName()).c_str());
  gtk_label_set_xalign(GTK_LABEL(caption), 0);
  // A list's caption stands beside its first entry.
  if (elem->IsClassOf("CListBoxDialogElem")) gtk_widget_set_valign(caption, GTK_ALIGN_START);
  Styled(caption);
  // Captions of different rows get the width of the widest one, so the fields beside them start in
  // the same column.
  gtk_size_group_add_widget(captions_, caption);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), caption, FALSE, TRUE, 0);
  gtk_widget_set_hexpand(field, TRUE);
  gtk_box_pack_start(GTK_BOX(row), field, TRUE, TRUE, 0);
  // widgets_ knows only the field, so without this closure hiding the element would leave its
  // caption standing.
  show_model_.push_back([row, elem] { gtk_widget_set_visible(row, elem->IsShown()); });
  return row;
}

GtkWidget* TGtkElementDialog::BuildEdit(CDialogElement* elem) {
  const uint32_t style = static_cast<CEditDialogElem*>(elem)->GetEditStyle();
  // A style of 0x0804 has both bits set and gives a read-only text view; 0x0800 alone gives a
  // read-only entry of one line.
  const bool read_only = (style & kEditReadOnly) != 0;
  const std::string text = DisplayText(elem->ControlValue().AsText());
  const CSize size = elem->GetNormalSize();
  if ((style & kEditMultiLine) == 0) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    gtk_editable_set_editable(GTK_EDITABLE(entry), !read_only);
    if (static_cast<CEditDialogElem*>(elem)->IsMasked()) gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    if (size.cx > 0) gtk_widget_set_size_request(entry, size.cx, -1);
    show_model_.push_back([entry, elem] { SetEntryText(GTK_ENTRY(entry), DisplayText(elem->ControlValue().AsText())); });
    // Typing goes into the control's data, as a real control holds it.
    if (!read_only) OnSignal(entry, "changed", [entry, elem] { elem->PutInput(gtk_entry_get_text(GTK_ENTRY(entry))); });
    return entry;
  }
  GtkWidget* view = gtk_text_view_new();
  Styled(view);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  // The "changed" handler is connected further down, so this first filling isn't reported to the
  // model as typing.
  gtk_text_buffer_set_text(buffer, text.c_str(), static_cast<gint>(text.size()));
  // The text starts at its top, nothing selected.
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(buffer, &start);
  gtk_text_buffer_place_cursor(buffer, &start);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), !read_only);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), !read_only);
  if (!read_only) OnSignal(buffer, "changed", [buffer, elem] { elem->PutInput(BufferText(buffer)); });
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  // A 13 pixel font gives 13 * 3 / 2 = 19 pixels a line, so ten lines ask for at least 190. A
  // taller size of the element wins over that.
  const int line = FontPixels(GetSystemDlgFont()) * 3 / 2;
  gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scroller), std::max<int>(size.cx, 100));
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller),
                                             std::max<int>(size.cy, kMinTextLines * line));
  gtk_container_add(GTK_CONTAINER(scroller), view);
  widgets_[elem] = scroller;
  return scroller;
}

GtkWidget* TGtkElementDialog::BuildList(CListBoxDialogElem* list) {
  // The store starts empty; the first ShowModel fills it through ShowListEntries.
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The view holds a reference of its own, so the store now lives as long as the view.
  g_object_unref(store);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", gtk_cell_renderer_text_new(), "text", 0,
                                              nullptr);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  gtk_tree_selection_set_mode(selection, list->IsMultipleSelection() ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE);
  Styled(view);
  show_model_.push_back([view, list] { ShowListEntries(GTK_TREE_VIEW(view), list); });
  // GTK may send this signal when nothing has changed. TakeListSelection compares with the model
  // first, so such a signal clicks no entry.
  OnSignal(selection, "changed", [this, view, list] {
    TakeListSelection(GTK_TREE_VIEW(view), list);
    AfterInput();
  });
  // A double click (or Enter) on an entry, as the control reports it.
  g_signal_connect_data(
      view, "row-activated",
      G_CALLBACK(+[](GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data) {
        auto* handler = static_cast<THandler*>(data);
        // The list is flat, so the first index of the path is the row, which is also the entry's
        // index in the model. The array belongs to the path and isn't freed.
        const gint* indices = gtk_tree_path_get_indices(path);
        if (!handler->presenter->showing_model_ && indices != nullptr) handler->row_action(indices[0]);
      }),
      new THandler{this, {}, [this, list](int32_t row) {
                     list->DoubleClick(row);
                     AfterInput();
                   }},
      [](gpointer data, GClosure*) { delete static_cast<THandler*>(data); }, G_CONNECT_DEFAULT);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  const int line = FontPixels(GetSystemDlgFont()) * 3 / 2;
  // Four visible rows in a 13 pixel font ask for 4 * 19 = 76 pixels; a count of 0 or less is
  // treated as one row.
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller),
                                             std::max<int32_t>(list->GetVisibleRows(), 1) * line);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  return scroller;
}

GtkWidget* TGtkElementDialog::BuildCombo(CListDialogElem* list) {
  GtkWidget* combo = list->TakesTypedText() ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new();
  // The combo box starts empty as well and gets its entries with the first ShowModel.
  show_model_.push_back([combo, list] { ShowComboEntries(GTK_COMBO_BOX_TEXT(combo), list); });
  // While the user types, the combo box reports each change too.
  OnSignal(combo, "changed", [this, combo, list] {
    TakeComboInput(GTK_COMBO_BOX_TEXT(combo), list);
    AfterInput();
  });
  return combo;
}

GtkWidget* TGtkElementDialog::BuildChoice(CDialogElement* choice) {
  GtkWidget* combo = gtk_combo_box_text_new();
  // Kept by the handler below in the model's own encoding. The combo box shows converted copies,
  // and the index leads back to the original, so PutInput receives the text exactly as the model
  // gave it. The texts are read once, here.
  const std::vector<YString> texts = choice->GetChoiceTexts();
  for (const YString& text : texts) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), DisplayText(text).c_str());
  show_model_.push_back([combo, choice] {
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) != choice->GetShownChoice())
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), choice->GetShownChoice());
  });
  OnSignal(combo, "changed", [this, combo, choice, texts] {
    const gint index = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    // An index of -1 means no choice and gives the model no input; AfterInput then puts the
    // model's shown choice back.
    if (index >= 0 && static_cast<size_t>(index) < texts.size()) choice->PutInput(texts[static_cast<size_t>(index)]);
    AfterInput();
  });
  return combo;
}

// The callback takes the instance and the data alone, so it fits signals without further
// arguments, such as "changed", "clicked" and "toggled". A signal with more, like "row-activated",
// needs a callback of its own, as in BuildList.
void TGtkElementDialog::OnSignal(gpointer instance, const char* signal, std::function<void()> action) {
  g_signal_connect_data(
      instance, signal,
      G_CALLBACK(+[](gpointer, gpointer data) {
        auto* handler = static_cast<THandler*>(data);
        if (!handler->presenter->showing_model_) handler->action();
      }),
      new THandler{this, std::move(action), {}}, [](gpointer data, GClosure*) { delete static_cast<THandler*>(data); },
      G_CONNECT_DEFAULT);
}

void TGtkElementDialog::ConnectPress(GtkWidget* widget, const char* signal, CDialogElement* elem) {
  OnSignal(widget, signal, [this, elem] { Pressed(elem); });
}

void TGtkElementDialog::Pressed(CDialogElement* elem) {
  if (!dialog_.PressElement(elem)) return;
  if (dialog_.HasEnded()) {
    // The result is the id of the element that ended the dialog. It is stored before the response,
    // which makes gtk_dialog_run return so that Run can see the dialog has ended.
    result_ = elem->GetCtrlId();
    gtk_dialog_response(GTK_DIALOG(window_), GTK_RESPONSE_NONE);
    return;
  }
  AfterInput();
}

void TGtkElementDialog::AfterInput() {
  if (dialog_.HasEnded()) {
    // -1 stands for no result recorded yet; one already stored is kept, otherwise the model's own
    // result is taken.
    if (result_ == -1) result_ = dialog_.GetResult();
    gtk_dialog_response(GTK_DIALOG(window_), GTK_RESPONSE_NONE);
    return;
  }
  // The model settles its controls first, since ShowModel only copies what it finds there.
  dialog_.UpdateDialogControls();
  ShowModel();
}

void TGtkElementDialog::ShowModel() {
  // Changing a widget from code raises the same signals as the user does. Without the flag a
  // refresh would feed its own changes back into the model and, through AfterInput, start another
  // refresh.
  showing_model_ = true;
  for (const std::function<void()>& show : show_model_) show();
  for (const auto& [elem, widget] : widgets_) {
    gtk_widget_set_sensitive(widget, elem->IsElemEnabled());
    gtk_widget_set_visible(widget, elem->IsShown());
  }
  showing_model_ = false;
}

void TGtkElementDialog::FollowLayout() {
  HWND dialog = dialog_.GetSafeHwnd();
  GdkWindow* drawn = gtk_widget_get_window(window_);
  // Before the window is realized there is no drawn place to copy.
  if (dialog == nullptr || drawn == nullptr) return;
  GtkAllocation frame;
  gtk_widget_get_allocation(window_, &frame);
  gint left = 0, top = 0;
  gdk_window_get_origin(drawn, &left, &top);
  // An owned dialog's place is kept relative to its owner's.
  CPoint place{left + frame.x, top + frame.y};
  // With the owner's client area starting at screen (100, 50), a dialog drawn at (140, 90) is
  // placed at (40, 40).
  if (HWND owner = GetParent(dialog)) ScreenToClient(owner, &place);
  SetWindowPos(dialog, nullptr, place.x, place.y, frame.width, frame.height, SWP_NOZORDER);
  // Links windows to widgets, because a window's position counts from its parent window, while GTK
  // has boxes and rows between the two widgets. The map is completed before any element is moved,
  // so a parent is found whatever the order of widgets_.
  std::map<HWND, GtkWidget*> drawn_at{{dialog, window_}};
  for (const auto& [elem, widget] : widgets_)
    if (elem->GetSafeHwnd() != nullptr) drawn_at[elem->GetSafeHwnd()] = widget;
  for (const auto& [elem, widget] : widgets_) {
    HWND hwnd = elem->GetSafeHwnd();
    auto parent = drawn_at.find(GetParent(hwnd));
    gint x = 0, y = 0;
    // An element without a window, with a parent that isn't drawn, or with a widget not on screen
    // keeps its last position.
    if (hwnd == nullptr || parent == drawn_at.end() || !gtk_widget_get_mapped(widget) ||
        !gtk_widget_translate_coordinates(widget, parent->second, 0, 0, &x, &y))
      continue;
    SetWindowPos(hwnd, nullptr, x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                 SWP_NOZORDER);
  }
}

HWND TGtkElementDialog::FocusedWindow() const {
  // The focus may sit on an inner widget that widgets_ doesn't know, such as the text view in a
  // scroller or the entry in a combo box. Walking up finds the element around it; with none, the
  // dialog's own window takes the key.
  for (GtkWidget* w = gtk_window_get_focus(GTK_WINDOW(window_)); w != nullptr && w != window_;
       w = gtk_widget_get_parent(w)) {
    for (const auto& [elem, widget] : widgets_)
      if (widget == w && elem->GetSafeHwnd() != nullptr) return elem->GetSafeHwnd();
  }
  return dialog_.GetSafeHwnd();
}

bool TGtkElementDialog::KeyPressed(const GdkEventKey* event) {
  const int32_t key = kvgtk::VirtualKeyOf(event->keyval);
  // A key without a virtual key code, or one arriving after the dialog has ended, is left to GTK.
  if (key == 0 || dialog_.HasEnded()) return false;
  bool taken = false;
  {
    // The block bounds the life of this object to the dispatch, so it is gone before the help mode
    // and the controls are brought up to date.
    const kvgtk::THeldModifiers held(event->state);
    FollowLayout();
    MSG msg;
    msg.hwnd = FocusedWindow();
    msg.message = WM_KEYDOWN;
    msg.wParam = static_cast<WPARAM>(key);
    msg.lParam = 1;  // one press, no repeat
    msg.time = event->time;
    // The model's focus is moved to where GTK has it before the message goes out, so both name the
    // same element.
    SetFocus(msg.hwnd);
    taken = kvui::PreDispatchMessage(&msg);
  }
  kvgtk::FollowHelpMode(window_);
  // Needed only for a key the model took. Another key goes on to the widget, whose own signals
  // report what it changed.
  if (taken) AfterInput();
  return taken;
}

bool TGtkElementDialog::ButtonPressed(const GdkEventButton* event) {
  // Outside help mode every click is the widget's own.
  if (!kvui::IsInHelpMode() || event->type != GDK_BUTTON_PRESS || event->button != 1) return false;
  FollowLayout();
  const CPoint screen{static_cast<int32_t>(event->x_root), static_cast<int32_t>(event->y_root)};
  SetCursorPos(screen.x, screen.y);
  HWND dialog = dialog_.GetSafeHwnd();
  // A click between the elements finds no deeper window and goes to the dialog itself.
  HWND hit = kvhelp::DeepestVisibleWindowAt(dialog, screen);
  MSG msg;
  msg.hwnd = hit != nullptr ? hit : dialog;
  msg.message = WM_LBUTTONDOWN;
  msg.wParam = 1;  // MK_LBUTTON
  // The point is relative to the window that was hit: a click at screen (150, 120) on a window
  // whose client area starts at (140, 100) gives (10, 20).
  msg.lParam = kvhelp::PointToParam(kvhelp::ScreenToClientPoint(msg.hwnd, screen));
  msg.time = event->time;
  // When the click is taken, answering true keeps it from the widget, so pointing at a button in
  // help mode doesn't press it.
  const bool taken = kvui::PreDispatchMessage(&msg);
  kvgtk::FollowHelpMode(window_);
  return taken;
}

void TGtkElementDialog::CloseRequested() {
  // As the dialog's Cancel: the model decides whether it ends.
  SendMessage(dialog_.GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
  // If the model declined to end, the result stays as it was and Run goes round again with the
  // window still up.
  if (dialog_.HasEnded()) result_ = IDCANCEL;
}

int32_t TGtkElementDialog::Run() {
  if (window_ == nullptr) return -1;
  gtk_widget_show(window_);
  // The model's state ends the loop, not GTK's response: the response sent by Pressed and
  // AfterInput merely wakes gtk_dialog_run. A close request doesn't destroy the window while
  // gtk_dialog_run is active, so it can be run again.
  while (!dialog_.HasEnded()) {
    const gint response = gtk_dialog_run(GTK_DIALOG(window_));
    if (response == GTK_RESPONSE_DELETE_EVENT) CloseRequested();
  }
  gtk_widget_hide(window_);
  // A help mode the user left open goes with the window it held.
  kvgtk::FollowHelpMode(nullptr);
  return result_;
}

namespace {
// The window the user works in: a new dialog stays above it.
GtkWindow* ActiveWindow() {
  GtkWindow* active = nullptr;
  // The list is ours to free but the windows in it are not. When none of the program's windows is
  // active the answer is null, and the dialog gets no window to stay above.
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr && active == nullptr; it = it->next)
    if (gtk_window_is_active(GTK_WINDOW(it->data))) active = GTK_WINDOW(it->data);
  g_list_free(windows);
  return active;
}
}  // namespace

void InstallGtkDialogPresenter() {
  CElementDialog::SetModalPresenter(+[](CElementDialog& dialog) -> std::optional<int32_t> {
    // Without a display nothing can be drawn, so the presenter declines with an empty answer
    // instead of a result.
    if (gdk_display_get_default() == nullptr) return std::nullopt;
    // Lives until the lambda returns, so the window and the model's windows are gone once the
    // caller has the result.
    TGtkElementDialog shown(dialog, ActiveWindow());
    return shown.Run();
  });
}

int32_t ShowElementDialog(CElementDialog& dialog, GtkWindow* parent) {
  // Without a display the dialog runs through its own DoModal. With one, the caller picks the
  // parent here, where the installed presenter takes the active window.
  if (gdk_display_get_default() == nullptr) return dialog.DoModal();
  TGtkElementDialog shown(dialog, parent);
  return shown.Run();
}
