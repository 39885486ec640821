/*
 * Mirrors a top-level window of the window library in a GTK window, sketching its children as
 * outlines with their texts. GTK events are translated into posted messages and pumped at once,
 * while a timer keeps the library's other work moving and redraws. Before input is delivered, the
 * library's window is moved to where GTK placed the canvas, so screen coordinates agree on both
 * sides. Screens live in one shared list; a screen leaves it on the first tick that finds its
 * window gone.
 */
#include "platform/dialogs/gtk/window_screen.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs/gtk/gtk_input.h"
#include "platform/ui/context_help.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/header_control.h"
#include "platform/ui/help_windows.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

// Often enough for timers and posted work to look immediate to a user.
constexpr guint kPumpPeriodMs = 20;
constexpr WPARAM kLeftButtonHeld = 0x0001;  // MK_LBUTTON

// Allocated once and not freed, so no screen is destroyed during program exit, when GTK may no
// longer be usable.
std::vector<std::unique_ptr<TGtkWindowScreen>>& Screens() {
  static auto* screens = new std::vector<std::unique_ptr<TGtkWindowScreen>>();
  return *screens;
}

void Forget(TGtkWindowScreen* screen) {
  auto& screens = Screens();
  auto at = std::find_if(screens.begin(), screens.end(), [screen](const auto& s) { return s.get() == screen; });
  // Erasing destroys the screen, so the caller must not touch it afterwards.
  if (at != screens.end()) screens.erase(at);
}

HWND TopLevelOf(HWND hwnd) {
  for (HWND parent = GetParent(hwnd); parent != nullptr; parent = GetParent(hwnd)) hwnd = parent;
  return hwnd;
}

// A window counts as within itself; null is within nothing, which covers the case of no focus.
bool IsWithin(HWND hwnd, HWND top) {
  for (; hwnd != nullptr; hwnd = GetParent(hwnd))
    if (hwnd == top) return true;
  return false;
}

std::string WindowText(HWND hwnd) {
  // One byte more than the length leaves room for the terminator: "OK" gets 3 bytes, and the
  // copied count of 2 then trims it.
  std::string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int32_t>(text.size()))));
  // Cairo and GTK need UTF-8; other bytes are replaced instead of being passed on.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

// Each visible window below `top` as an outline with its text, parents
// first, in `top`'s client coordinates.
void SketchWindows(cairo_t* cr, HWND top, HWND hwnd) {
  for (HWND child : GetChildWindows(hwnd)) {
    // Skips the whole branch, as children of a hidden window are not seen either.
    if (!IsWindowVisible(child)) continue;
    CRect rect;
    GetWindowRect(child, &rect);
    CPoint origin;
    ClientToScreen(child, &origin);
    ScreenToClient(top, &origin);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    // The half pixel centres the one-pixel line on whole pixels: a width of 10 at x 0 runs from
    // 0.5 to 9.5 and so fills pixels 0 to 9.
    cairo_rectangle(cr, origin.x + 0.5, origin.y + 0.5, std::max(rect.Width() - 1, 0), std::max(rect.Height() - 1, 0));
    cairo_stroke(cr);
    const std::string text = WindowText(child);
    if (!text.empty()) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_move_to(cr, origin.x + 4, origin.y + 14);
      cairo_show_text(cr, text.c_str());
    }
    SketchWindows(cr, top, child);
  }
}

}  // namespace

// Any window of a tree leads to its top one, so a tree is shown whole whichever member was
// presented.
TGtkWindowScreen::TGtkWindowScreen(HWND window) : shown_(TopLevelOf(window)) {
  CRect place;
  GetWindowRect(shown_, &place);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), WindowText(shown_).c_str());
  gtk_window_move(GTK_WINDOW(window_), place.left, place.top);
  canvas_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(canvas_, std::max(place.Width(), 1), std::max(place.Height(), 1));
  gtk_container_add(GTK_CONTAINER(window_), canvas_);
  gtk_widget_add_events(window_, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  // The canvas covers the window and gets the clicks; having no handler for them, it lets them
  // travel up to the window's.
  gtk_widget_add_events(canvas_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);

  g_signal_connect(canvas_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) {
                     static_cast<TGtkWindowScreen*>(self)->Draw(cr);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) {
                     return static_cast<TGtkWindowScreen*>(self)->KeyPressed(event) ? TRUE : FALSE;
                   }),
                   this);
  for (const char* signal : {"button-press-event", "button-release-event"})
    g_signal_connect(window_, signal, G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) {
                       return static_cast<TGtkWindowScreen*>(self)->ButtonEvent(event) ? TRUE : FALSE;
                     }),
                     this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     static_cast<TGtkWindowScreen*>(self)->FollowPlace();
                     return FALSE;
                   }),
                   this);
  // Closing asks the window to close, as the host's frame is closed; the
  // screen goes with it.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     HWND shown = static_cast<TGtkWindowScreen*>(self)->shown_;
                     // The shown window decides whether it closes. Returning TRUE keeps GTK from
                     // destroying its window meanwhile; if the shown one does go, the next tick
                     // removes the screen.
                     if (IsWindow(shown)) SendMessage(shown, WM_SYSCOMMAND, SC_CLOSE, 0);
                     return TRUE;
                   }),
                   this);
  ticker_ = g_timeout_add(kPumpPeriodMs, +[](gpointer self) -> gboolean {
    auto* screen = static_cast<TGtkWindowScreen*>(self);
    if (screen->Tick()) return G_SOURCE_CONTINUE;
    // Cleared before Forget, whose destructor would otherwise remove the very source that is
    // running; G_SOURCE_REMOVE ends it instead. After Forget the screen no longer exists.
    screen->ticker_ = 0;
    Forget(screen);
    return G_SOURCE_REMOVE;
  }, this);
  gtk_widget_show_all(window_);
}

TGtkWindowScreen::~TGtkWindowScreen() {
  if (ticker_ != 0) g_source_remove(ticker_);
  gtk_widget_destroy(window_);
}

void TGtkWindowScreen::Present(HWND window) {
  if (gdk_display_get_default() == nullptr || !IsWindow(window)) return;
  // Presenting a window already shown just asks for a redraw, which keeps one screen per top-level
  // window.
  if (TGtkWindowScreen* shown = Showing(window)) {
    gtk_widget_queue_draw(shown->canvas_);
    return;
  }
  Screens().push_back(std::make_unique<TGtkWindowScreen>(window));
}

TGtkWindowScreen* TGtkWindowScreen::Showing(HWND window) {
  const HWND top = TopLevelOf(window);
  for (const auto& screen : Screens())
    if (screen->shown_ == top) return screen.get();
  return nullptr;
}

bool TGtkWindowScreen::Tick() {
  // Pumping comes before the check because the messages handled may destroy the shown window.
  kvui::Pump();
  if (!IsWindow(shown_)) return false;
  gtk_widget_queue_draw(canvas_);
  return true;
}

void TGtkWindowScreen::FollowPlace() {
  GdkWindow* drawn = gtk_widget_get_window(canvas_);
  if (drawn == nullptr || !IsWindow(shown_)) return;
  gint x = 0, y = 0;
  // The canvas's origin is used, not the GTK window's, so a title bar drawn by the window manager
  // does not shift the place.
  gdk_window_get_origin(drawn, &x, &y);
  const CRect place(x, y, x + gtk_widget_get_allocated_width(canvas_), y + gtk_widget_get_allocated_height(canvas_));
  CRect now;
  GetWindowRect(shown_, &now);
  // Skipped when nothing changed, since this runs on each key and left click as well as on
  // configure events.
  if (now != place) SetWindowPos(shown_, nullptr, place.left, place.top, place.Width(), place.Height(), SWP_NOZORDER);
}

bool TGtkWindowScreen::KeyPressed(const GdkEventKey* event) {
  const int32_t key = kvgtk::VirtualKeyOf(event->keyval);
  if (key == 0 || !IsWindow(shown_)) return false;
  {
    // Must outlive the pump below: handlers read the modifiers while the message is dispatched, as
    // for Shift+F1, not when it is posted.
    const kvgtk::THeldModifiers held(event->state);
    FollowPlace();
    HWND focus = GetFocus();
    // The focus may be in another tree or absent; the key then goes to the shown window.
    PostMessage(IsWithin(focus, shown_) ? focus : shown_, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
    kvui::Pump();
  }
  // The key may just have started or ended help mode, so the pointer's hold is brought up to date
  // after the pump.
  kvgtk::FollowHelpMode(window_);
  gtk_widget_queue_draw(canvas_);
  return true;
}

bool TGtkWindowScreen::ButtonEvent(const GdkEventButton* event) {
  if (event->button != 1 || (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) ||
      !IsWindow(shown_))
    return false;
  const bool press = event->type == GDK_BUTTON_PRESS;
  // The press was spent on help, so its release is swallowed; otherwise a control would see a
  // button-up without its button-down.
  if (!press && help_click_) {
    help_click_ = false;
    return true;
  }
  FollowPlace();
  const CPoint screen{static_cast<int32_t>(event->x_root), static_cast<int32_t>(event->y_root)};
  SetCursorPos(screen.x, screen.y);
  // Read before the pump, because handling the click may end help mode and the release would then
  // look ordinary.
  if (press) help_click_ = kvui::IsInHelpMode();
  HWND hit = kvhelp::DeepestVisibleWindowAt(shown_, screen);
  if (hit == nullptr) hit = shown_;
  // The point is turned into the hit window's client coordinates, as mouse messages carry them. A
  // release reports no button held.
  PostMessage(hit, press ? WM_LBUTTONDOWN : WM_LBUTTONUP, press ? kLeftButtonHeld : 0,
              kvhelp::PointToParam(kvhelp::ScreenToClientPoint(hit, screen)));
  kvui::Pump();
  kvgtk::FollowHelpMode(window_);
  gtk_widget_queue_draw(canvas_);
  return true;
}

void TGtkWindowScreen::Draw(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // The window may be gone between ticks; the canvas is then left white.
  if (!IsWindow(shown_)) return;
  cairo_set_line_width(cr, 1);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  // The top window starts the recursion and also stays the fixed origin for all the coordinates.
  SketchWindows(cr, shown_, shown_);
}

void InstallGtkWindowPresenter() { kvui::SetWindowPresenter(&TGtkWindowScreen::Present); }
