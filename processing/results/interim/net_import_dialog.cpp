#include "processing/results/interim/net_import_dialog.h"

#include <mutex>

namespace {
std::mutex g_mutex;
TNetImportDlgCounts g_counts;
}  // namespace

TNetImportDlgCounts NetImportDlgCounts() {
  std::lock_guard lock(g_mutex);
  return g_counts;
}

void ResetNetImportDlgCounts() {
  std::lock_guard lock(g_mutex);
  g_counts = {};
}

CNetImportDlg::CNetImportDlg(IUnknown* environment, int32_t) : environment_(environment) {
  std::lock_guard lock(g_mutex);
  ++g_counts.made;
  g_counts.last_environment = environment;
}

CNetImportDlg::~CNetImportDlg() {
  std::lock_guard lock(g_mutex);
  ++g_counts.destroyed;
}

int32_t CNetImportDlg::DoModal() {
  std::lock_guard lock(g_mutex);
  ++g_counts.shown;
  return IDCANCEL;
}

void RunNetImportSettings(IUnknown* environment) {
  CNetImportDlg dialog(environment, 0);
  dialog.DoModal();
}
