#include "platform/dialogs/gtk/element_dialog_gtk.h"

#include <algorithm>
#include <string>

#include "platform/dialogs/edit_element.h"
#include "platform/dialogs/gtk/icon_element.h"
#include "platform/dialogs/gtk/resource_images.h"
#include "platform/ui/dialog_font.h"
#include "platform/ui/messages.h"

namespace {

// The edit styles the presenter draws differently.
constexpr uint32_t kEditMultiLine = 0x0004;
constexpr uint32_t kEditReadOnly = 0x0800;

constexpr int kIconSize = 32;
constexpr int kMinTextLines = 10;

// The CSS that puts a dialog in the SystemDlgFont. The height is a
// character height in pixels (a positive cell height is taken alike, near
// enough for a dialog); 0 and an empty face keep the theme's.
std::string FontCss(const SystemDlgFont& font) {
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

int FontPixels(const SystemDlgFont& font) {
  const int size = font.height < 0 ? -font.height : font.height;
  return size > 0 ? size : 10;
}

// Texts of the model are 8-bit where they come from files: shown as UTF-8,
// read as Windows-1252 when they are not UTF-8 already.
std::string DisplayText(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* converted = g_convert_with_fallback(text.data(), static_cast<gssize>(text.size()), "UTF-8", "WINDOWS-1252",
                                             "?", nullptr, nullptr, nullptr);
  if (converted == nullptr) return g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = converted;
  g_free(converted);
  return out;
}

// Typing goes into the control's data, as a real control holds it.
void OnEntryChanged(GtkEditable* editable, gpointer elem) {
  static_cast<CDialogElement*>(elem)->PutInput(gtk_entry_get_text(GTK_ENTRY(editable)));
}

void OnBufferChanged(GtkTextBuffer* buffer, gpointer elem) {
  GtkTextIter from;
  GtkTextIter to;
  gtk_text_buffer_get_bounds(buffer, &from, &to);
  gchar* all = gtk_text_buffer_get_text(buffer, &from, &to, FALSE);
  static_cast<CDialogElement*>(elem)->PutInput(all);
  g_free(all);
}

struct TPressTarget {
  TGtkElementDialog* presenter;
  CDialogElement* elem;
};

}  // namespace

TGtkElementDialog::TGtkElementDialog(CElementDialog& dialog, GtkWindow* parent) : dialog_(dialog) {
  if (!dialog_.Create()) {
    dialog_.DestroyWindow();
    return;
  }
  window_ = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(window_), DisplayText(dialog_.GetCaption()).c_str());
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
  gtk_container_set_border_width(GTK_CONTAINER(window_), 8);

  const std::string css = FontCss(GetSystemDlgFont());
  if (!css.empty()) {
    font_css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(font_css_, css.c_str(), -1, nullptr);
  }
  Styled(window_);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window_));
  GtkWidget* root = BuildContainer(&dialog_.GetRoot());
  gtk_box_pack_start(GTK_BOX(content), root, TRUE, TRUE, 0);
  gtk_widget_show_all(content);
  for (const auto& [elem, widget] : widgets_) {
    if (!elem->IsShown()) gtk_widget_hide(widget);
  }
}

TGtkElementDialog::~TGtkElementDialog() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
  if (font_css_ != nullptr) g_object_unref(font_css_);
  dialog_.DestroyWindow();
}

GtkWidget* TGtkElementDialog::WidgetOf(const CDialogElement* elem) const {
  auto found = widgets_.find(elem);
  return found != widgets_.end() ? found->second : nullptr;
}

void TGtkElementDialog::Styled(GtkWidget* widget) {
  if (font_css_ != nullptr)
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(font_css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkWidget* TGtkElementDialog::BuildContainer(CContainerDialogElem* container) {
  GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  for (int32_t row = 0; row < container->GetRowsCount(); ++row) {
    const int32_t count = container->GetItemCount(row);
    if (count == 0) continue;
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    for (int32_t pos = 0; pos < count; ++pos) {
      CDialogElement* elem = container->GetItem(row, pos);
      GtkWidget* widget = BuildElement(elem);
      const bool wide = container->GetItemWeight(elem) > 0;
      if (wide) gtk_widget_set_hexpand(widget, TRUE);
      gtk_box_pack_start(GTK_BOX(line), widget, wide, TRUE, 0);
    }
    const bool tall = container->GetRowPerCent(row) > 0;
    if (tall) gtk_widget_set_vexpand(line, TRUE);
    gtk_box_pack_start(GTK_BOX(rows), line, tall, TRUE, 0);
  }
  widgets_[container] = rows;
  return rows;
}

GtkWidget* TGtkElementDialog::BuildElement(CDialogElement* elem) {
  if (elem->IsClassOf("CContainerDialogElem")) return BuildContainer(static_cast<CContainerDialogElem*>(elem));

  GtkWidget* widget = nullptr;
  const std::string name = DisplayText(elem->GetName());
  if (elem->IsClassOf("CIconDialogElem")) {
    auto* icon = static_cast<CIconDialogElem*>(elem);
    HINSTANCE module = icon->GetModule() != nullptr ? icon->GetModule() : dialog_.GetModule();
    GdkPixbuf* image = LoadIconResource(module, icon->GetIcon());
    if (image != nullptr && (gdk_pixbuf_get_width(image) != kIconSize || gdk_pixbuf_get_height(image) != kIconSize)) {
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(image, kIconSize, kIconSize, GDK_INTERP_BILINEAR);
      g_object_unref(image);
      image = scaled;
    }
    widget = image != nullptr ? gtk_image_new_from_pixbuf(image) : gtk_image_new();
    if (image != nullptr) g_object_unref(image);
  } else if (elem->IsClassOf("CEditDialogElem")) {
    widget = BuildEdit(elem);
  } else if (elem->IsClassOf("CCheckDialogElem")) {
    widget = gtk_check_button_new_with_label(name.c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), elem->ControlValue().AsBool());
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
  if (GTK_IS_BIN(widget) && gtk_bin_get_child(GTK_BIN(widget)) != nullptr)
    Styled(gtk_bin_get_child(GTK_BIN(widget)));
  gtk_widget_set_sensitive(widget, elem->IsElemEnabled());
  widgets_[elem] = widget;
  return widget;
}

GtkWidget* TGtkElementDialog::BuildEdit(CDialogElement* elem) {
  const uint32_t style = static_cast<CEditDialogElem*>(elem)->GetEditStyle();
  const bool read_only = (style & kEditReadOnly) != 0;
  const std::string text = DisplayText(elem->ControlValue().AsText());
  const CSize size = elem->GetNormalSize();
  if ((style & kEditMultiLine) == 0) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    gtk_editable_set_editable(GTK_EDITABLE(entry), !read_only);
    if (static_cast<CEditDialogElem*>(elem)->IsMasked()) gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    if (size.cx > 0) gtk_widget_set_size_request(entry, size.cx, -1);
    if (!read_only) g_signal_connect(entry, "changed", G_CALLBACK(OnEntryChanged), elem);
    return entry;
  }
  GtkWidget* view = gtk_text_view_new();
  Styled(view);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(buffer, text.c_str(), static_cast<gint>(text.size()));
  // The text starts at its top, nothing selected.
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(buffer, &start);
  gtk_text_buffer_place_cursor(buffer, &start);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), !read_only);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), !read_only);
  if (!read_only) g_signal_connect(buffer, "changed", G_CALLBACK(OnBufferChanged), elem);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  const int line = FontPixels(GetSystemDlgFont()) * 3 / 2;
  gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scroller), std::max<int>(size.cx, 100));
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller),
                                             std::max<int>(size.cy, kMinTextLines * line));
  gtk_container_add(GTK_CONTAINER(scroller), view);
  widgets_[elem] = scroller;
  return scroller;
}

void TGtkElementDialog::ConnectPress(GtkWidget* widget, const char* signal, CDialogElement* elem) {
  g_signal_connect_data(
      widget, signal,
      G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* target = static_cast<TPressTarget*>(data);
        target->presenter->Pressed(target->elem);
      }),
      new TPressTarget{this, elem}, [](gpointer data, GClosure*) { delete static_cast<TPressTarget*>(data); },
      G_CONNECT_DEFAULT);
}

void TGtkElementDialog::Pressed(CDialogElement* elem) {
  if (!dialog_.PressElement(elem) || !dialog_.HasEnded()) return;
  result_ = elem->GetCtrlId();
  gtk_dialog_response(GTK_DIALOG(window_), GTK_RESPONSE_NONE);
}

void TGtkElementDialog::CloseRequested() {
  // As the dialog's Cancel: the model decides whether it ends.
  SendMessage(dialog_.GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
  if (dialog_.HasEnded()) result_ = IDCANCEL;
}

int32_t TGtkElementDialog::Run() {
  if (window_ == nullptr) return -1;
  gtk_widget_show(window_);
  while (!dialog_.HasEnded()) {
    const gint response = gtk_dialog_run(GTK_DIALOG(window_));
    if (response == GTK_RESPONSE_DELETE_EVENT) CloseRequested();
  }
  gtk_widget_hide(window_);
  return result_;
}

int32_t ShowElementDialog(CElementDialog& dialog, GtkWindow* parent) {
  if (gdk_display_get_default() == nullptr) return dialog.DoModal();
  TGtkElementDialog shown(dialog, parent);
  return shown.Run();
}
