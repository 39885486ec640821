// Select Points as a user meets it on a screen: the command run the way the
// host runs it (KVCoExecCommand on a project environment, on the whole
// job), its dialog drawn by the GTK presenter a program with windows
// installs (InstallGtkDialogPresenter).
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/dialogs/gtk/element_dialog_gtk.h"
#include "platform/framework/object_sets.h"
#include "platform/host/host_calls.h"
#include "select/frame/select_ids.h"

using OnScreenUser = std::function<void(TGtkElementDialog&, CElementDialog&)>;

// Runs Select Points on `job` in the environment `project`; `user` acts on
// the dialog once it is on the screen (its presenter and model at hand).
// Answers what the command answered.
inline HRESULT RunSelectPointsOnScreen(IUnknown* project, IPropertyObject* job, OnScreenUser user) {
  struct TUser {
    OnScreenUser act;
    bool acted = false;
  } state{std::move(user)};
  const guint idle = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* s = static_cast<TUser*>(data);
        const std::vector<CElementDialog*> live = CElementDialog::LiveDialogs();
        TGtkElementDialog* shown = live.empty() ? nullptr : TGtkElementDialog::Showing(live.back());
        if (shown == nullptr || !gtk_widget_get_mapped(shown->Window())) return G_SOURCE_CONTINUE;
        s->acted = true;
        s->act(*shown, *live.back());
        return G_SOURCE_REMOVE;
      },
      &state);
  ComPtr<IPropertyObjectSet> whole;
  KVCoCreateFastPropertyObjectSet(1, &whole);
  whole->insert(job, 0, nullptr, -1);
  const HRESULT hr =
      KVCoExecCommand(project, CLSID_SelectPointsCommand, whole.Get(), 0, 0, nullptr, nullptr, nullptr, false);
  if (!state.acted) g_source_remove(idle);
  EXPECT_TRUE(state.acted) << "the dialog was never on the screen";
  return hr;
}
