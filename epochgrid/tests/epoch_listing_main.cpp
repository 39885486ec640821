// epoch_listing OBSERVATION_FILE: imports the RINEX observation file into a
// job, opens the epoch view on its GPS occupation with every epoch chosen,
// and prints both lists as the host's "view" command does (shown titles,
// then the rows, TAB between cells). The outside check of the epoch view
// (scripts/compare_epochs.py) reads it.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "epochgrid/epoch_command.h"
#include "epochgrid/epoch_view.h"
#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/object_sets.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_rinex_import.h"
#include "platform/ui/clock.h"
#include "platform/ui/messages.h"

using namespace epochgrid;

namespace {

// Turns one observation file into two text tables: main reads and imports it, opens the view on
// the first imported occupation, selects the epochs, lets a virtual clock pass the selection delay
// and prints both lists. The clock is installed before the view exists, and messages are pumped
// before and after it advances, since the contents list fills only then. Columns are printed in
// display order, not by sub-item number. The exit status is 2 for a wrong argument count and 1
// when reading, importing or opening the view fails.
void Print(const char* heading, CEpochListBase& list) {
  std::cout << "# " << heading << "\n";
  const std::vector<int32_t> order = list.GetColumnOrderArray();
  for (size_t k = 0; k < order.size(); ++k) {
    char title[260] = {0};
    LVCOLUMN c;
    c.mask = LVCF_TEXT;
    c.pszText = title;
    c.cchTextMax = sizeof title;
    list.GetColumn(order[k], &c);
    std::cout << (k ? "\t" : "") << title;
  }
  std::cout << "\n";
  for (int32_t row = 0; row < list.GetItemCount(); ++row) {
    for (size_t k = 0; k < order.size(); ++k) std::cout << (k ? "\t" : "") << list.GetItemText(row, order[k]);
    std::cout << "\n";
  }
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, PM_REMOVE)) DispatchMessage(&msg);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: epoch_listing OBSERVATION_FILE\n";
    return 2;
  }
  RegisterModuleResources(GetModuleInstance(), KvModuleResources());
  RegisterHostObjectModel();
  kvui::SetClock(std::make_shared<kvui::VirtualClock>());
  int status = 0;
  {
    ComPtr<IUnknown> env;
    KVCoCreateHostEnvironment(nullptr, nullptr, &env);
    ComPtr<IPropertyObject> job;
    KVCoGetNewObj(CLSID_HostJob, env.Get(), &job);
    const std::filesystem::path path = argv[1];
    kv::gnssraw::RinexSource source;
    std::string error;
    if (!ReadRinexFiles(path, NavigationFilesBeside(path), &source, &error)) {
      std::cerr << "epoch_listing: " << error << "\n";
      return 1;
    }
    POExecutionContext context;
    context.Init("Import", env.Get(), true);
    RinexImportResult result;
    const HRESULT hr = ImportRinexSource(job.Get(), env.Get(), source, &context, &result);
    // The context is released with the outcome before hr is examined, so a refused import ends it
    // too.
    context.Release(SUCCEEDED(hr), false);
    // An import can succeed and still bring no occupation, and front() below needs at least one.
    if (FAILED(hr) || result.occupations.empty()) {
      std::cerr << "epoch_listing: the import refused the file: " << result.refusal << "\n";
      return 1;
    }
    ComPtr<IUnknown> command_unknown;
    CEpochGridCommand::CreateInstance(nullptr, IID_IUnknown, command_unknown.AsVoidOut());
    ComPtr<IViewCommand> command = command_unknown.As<IViewCommand>();
    TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
    selection.insert(result.occupations.front().Get(), false);
    ComPtr<IUnknown> view;
    if (command->CreateView(selection.get(), env.Get(), &view) != S_OK) {
      std::cerr << "epoch_listing: no view\n";
      status = 1;
    } else {
      // The cast checks nothing and relies on the command creating a CEpochGrid. The temporary
      // interface pointer is gone after this statement; view keeps the object alive while grid is
      // used.
      auto* grid = static_cast<CEpochGrid*>(view.As<IPropertyObjectSelectionSource>().Get());
      Pump();  // the column layout's deferred rebuild
      // Row -1 stands for every row. The contents list follows a selection only after its delay,
      // hence the clock step and the second pump before printing.
      grid->EpochList()->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
      kvui::AdvanceClock(kSelectionDelayMs);
      Pump();
      Print("Epoch list", *grid->EpochList());
      Print("Epoch contents list", *grid->ContentsList());
      grid->Close();
    }
    // Messages still queued after Close are dispatched while the occupations and the job exist;
    // the job is destroyed last.
    Pump();
    for (auto& o : result.occupations) o->DestroyObject(false, nullptr);
    if (result.source_record) result.source_record->DestroyObject(false, nullptr);
    job->DestroyObject(false, nullptr);
  }
  kvui::SetClock(nullptr);
  return status;
}
