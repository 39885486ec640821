#include "project/merge/job_option_conflicts.h"

#include <memory>

#include "framework/module/module_instance.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/change_list_element.h"
#include "platform/dialogs/container_element.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/host/host_calls.h"
#include "project/merge/job_options.h"
#include "project/merge/merge_classes.h"
#include "project/merge/merge_strings.h"

namespace {

constexpr int32_t kChangeListId = 332;
constexpr int32_t kDialogId = 333;
constexpr uint32_t kElemFlag = 128;
constexpr int32_t kPropLocalization = 25;
constexpr int32_t kPropCoordinateSystem = 28;
constexpr int32_t kPropDatum = 29;
constexpr int32_t kPropGridToGround = 30;
constexpr int32_t kPropUnits = 31;
constexpr int32_t kPropGeoid = 33;
constexpr int32_t kPropCoordinateMode = 39;

YString RowText(const YString& name, const YString& mine, const YString& theirs) {
  return name + "\t" + mine + "\t" + theirs;
}

class TChangeRows {
 public:
  explicit TChangeRows(CChangeListDialogElem* list) : list_(list) {}
  void Add(const YString& texts, int32_t id, bool ticked) {
    list_->AddRow(texts, id, ticked);
    // Taking a coordinate system or grid-to-ground setting takes the mode
    // that goes with it.
    if (ticked && (id == kPropCoordinateSystem || id == kPropGridToGround)) TickRow(kPropCoordinateMode);
  }
  void AddOption(IPropertyObject* project, IPropertyObject* inserted, int32_t id, IUnknown* environment) {
    TOptionTexts texts;
    const int outcome = CompareJobOption(project, inserted, id, environment, &texts);
    if (outcome != 0) Add(RowText(texts.name, texts.project, texts.inserted), id, outcome == 1);
  }
  bool AllTicked() const {
    for (int32_t row = 0; row < list_->GetRowCount(); ++row)
      if (!list_->IsRowTicked(row)) return false;
    return true;
  }

 private:
  void TickRow(int32_t id) {
    for (int32_t row = 0; row < list_->GetRowCount(); ++row)
      if (list_->GetRowId(row) == id) list_->SetRowTicked(row, true);
  }
  CChangeListDialogElem* list_;
};

bool BothLocalizations(IPropertyObject* a, IPropertyObject* b) {
  return a != nullptr && b != nullptr && a->is_GUID(merge_classes::kLocalization) == S_OK &&
         b->is_GUID(merge_classes::kLocalization) == S_OK;
}

void AddCoordinateSystemRow(TChangeRows& rows, IPropertyObject* project, IPropertyObject* inserted,
                            IUnknown* environment) {
  ComPtr<IPropertyObject> their_datum = ObjectProperty(inserted, kPropDatum);
  if (!their_datum) return;
  ComPtr<IPropertyObject> my_system = ObjectProperty(project, kPropCoordinateSystem);
  ComPtr<IPropertyObject> their_system = ObjectProperty(inserted, kPropCoordinateSystem);
  const bool same_system =
      my_system.Get() == their_system.Get() || BothLocalizations(my_system.Get(), their_system.Get());
  if (ObjectProperty(project, kPropDatum).Get() == their_datum.Get() && same_system) return;
  TOptionTexts system, datum;
  const int system_outcome = CompareJobOption(project, inserted, kPropCoordinateSystem, environment, &system);
  const int datum_outcome = CompareJobOption(project, inserted, kPropDatum, environment, &datum);
  if (system_outcome == 0 && datum_outcome == 0) return;
  TOptionTexts shown = system_outcome != 0 ? system : datum;
  if (system_outcome != 0 && datum_outcome != 0)
    shown = {datum.name + "\\" + system.name, datum.project + "\r\n" + system.project,
             datum.inserted + "\r\n" + system.inserted};
  rows.Add(RowText(shown.name, shown.project, shown.inserted), kPropCoordinateSystem,
           system_outcome == 1 || datum_outcome == 1);
}

YString OrNotUsed(const YString& text) { return text.empty() ? MergeString(kStrNotUsed) : text; }

ComPtr<IPropertyObjectSet> PairsOf(IPropertyObject* job) {
  ComPtr<IPropertyObjectSet> pairs;
  job->get_Members(kPropOwner, &merge_classes::kLocalizationPair, &pairs);
  return pairs;
}

// The question itself: a text over the list of differences.
bool AskUser(CChangeListDialogElem* list, IUnknown* environment) {
  CElementDialog dialog(KVCoGetWindow(environment), MergeString(kStrOverrideCaption), GetModuleInstance(), false, 0,
                        kDialogId);
  auto* box = new CContainerDialogElem("", 0, 0, 0, GetModuleInstance());
  auto* explanation = new CStaticDialogElem(MergeString(kStrOverrideExplanation), 0, 0, GetModuleInstance());
  explanation->EnableElem(false);
  box->AddItem(explanation, 0, 0.0, true);
  box->AddBorrowedItem(list, 1, 1.0, true);
  dialog.GetRoot().SetElemFlag(kElemFlag, true);
  dialog.AddItem(box, 0, 1.0, true);
  // The box lets the borrowed list go when the dialog deletes it.
  return dialog.DoModal() == IDOK;
}

}  // namespace

HRESULT ResolveJobOptConflicts(IPropertyObject* project, IPropertyObject* inserted, IUnknown* environment,
                               std::vector<int32_t>& chosen, bool silent) {
  CChangeListDialogElem list("Changes List", kChangeListId, MergeString(kStrChangeColumns), GetModuleInstance());
  list.SetElemFlag(kElemFlag, true);
  TChangeRows rows(&list);
  rows.AddOption(project, inserted, kPropCoordinateMode, environment);
  AddCoordinateSystemRow(rows, project, inserted, environment);
  rows.AddOption(project, inserted, kPropUnits, environment);
  rows.AddOption(project, inserted, kPropGeoid, environment);

  const YString my_g2g = GridToGroundSummary(ObjectProperty(project, kPropGridToGround).Get(), environment);
  const YString their_g2g = GridToGroundSummary(ObjectProperty(inserted, kPropGridToGround).Get(), environment);
  if (my_g2g != their_g2g)
    rows.Add(RowText(PropertyUserName(project, kPropGridToGround), OrNotUsed(my_g2g), OrNotUsed(their_g2g)),
             kPropGridToGround, my_g2g.empty());

  const YString my_pairs = LocalizationSummary(PairsOf(project).Get(), environment);
  const YString their_pairs = LocalizationSummary(PairsOf(inserted).Get(), environment);
  if (my_pairs != their_pairs)
    rows.Add(RowText(MergeString(kStrLocalization), my_pairs, their_pairs), kPropLocalization, my_pairs.empty());

  if (!silent && !rows.AllTicked() && !AskUser(&list, environment)) return S_FALSE;
  for (int32_t row = 0; row < list.GetRowCount(); ++row)
    if (list.IsRowTicked(row)) chosen.push_back(list.GetRowId(row));
  return S_OK;
}
