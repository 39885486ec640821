#include "project/merge/project_merge.h"

#include <vector>

#include "framework/propobj/property_access.h"
#include "framework/shell/shell_paths.h"
#include "platform/framework/commands/object_handles.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/environment.h"
#include "platform/framework/objstore/copy_objects.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_calls.h"
#include "platform/host/insert/insert_functions.h"
#include "project/merge/insert_steps.h"
#include "project/merge/job_option_conflicts.h"
#include "project/merge/job_options.h"
#include "project/merge/location_adjust.h"
#include "project/merge/merge_classes.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropGridOrigin = 2;
constexpr int32_t kPropLocalizationCopyable = 14;
constexpr int32_t kPropGridParameters = 14;
constexpr int32_t kPropInUse = 17;
constexpr int32_t kPropCoordinateModes = 20;
constexpr int32_t kPropLocalization = 25;
constexpr int32_t kPropLocation = 27;
constexpr int32_t kPropCoordinateSystem = 28;
constexpr int32_t kPropDatum = 29;
constexpr int32_t kPropGridToGround = 30;
constexpr int32_t kPropUnits = 31;
constexpr int32_t kPropGeoid = 33;
constexpr int32_t kPropCoordinateMode = 39;

bool IsOf(IPropertyObject* object, REFCLSID clsid) { return object != nullptr && object->is_GUID(clsid) == S_OK; }

std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* owner, REFCLSID clsid) {
  std::vector<ComPtr<IPropertyObject>> objects;
  ComPtr<IPropertyObjectSet> members;
  if (FAILED(owner->get_Members(kPropOwner, &clsid, &members)) || !members) return objects;
  for (uint32_t i = 0, n = members->count(); i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (members->get_at(i, &object) == S_OK && object) objects.push_back(object);
  }
  return objects;
}

void DestroyLocalizationPairs(IPropertyObject* job, POExecutionContext* ctx) {
  for (const auto& pair : MembersOf(job, merge_classes::kLocalizationPair)) pair->DestroyObject(1, ctx);
}

ComPtr<IUnknown> EnvironmentOf(IPropertyObject* project) {
  ComPtr<IUnknown> environment;
  ComPtr<IKorvelToolsFile> file;
  if (SUCCEEDED(project->QueryInterface(IID_OF(IKorvelToolsFile), file.AsVoidOut())) && file)
    file->GetEnvironment(&environment);
  return environment;
}

IUnknown* EnvironmentOf(POExecutionContext* ctx) {
  TEnvironment* environment = ctx != nullptr ? ctx->GetEnvironment() : nullptr;
  return environment != nullptr ? static_cast<IPropertyObjectEnvironment*>(environment) : nullptr;
}

// Copies the values of the inserted job's localization into the project's,
// all but its name.
void CopyLocalization(IPropertyObject* from, IPropertyObject* to, POExecutionContext* ctx) {
  for (int32_t id : TComPropertyObjectFactory(to->GetMapFactory()).enumerate()) {
    // References and sets tie an object to its job; only values travel.
    if (id == kPropName || (to->get_value_flags(id) & (kPropFlagObject | kPropFlagSet)) != 0) continue;
    uint32_t count = 1;
    from->get_ValueDims(id, &count);
    for (uint32_t i = 0; i < count; ++i) {
      TStoredBinValue value;
      if (FAILED(from->get_Value(id, &value, static_cast<int32_t>(i)))) break;
      to->set_Value(id, value, static_cast<int32_t>(i), 1, ctx);
    }
  }
}

// The project's record of the inserted job, made when the job is new to it.
ComPtr<IPropertyObject> ImportedJobRecord(IPropertyObject* project, IPropertyObject* inserted, IUnknown* environment,
                                          POExecutionContext* ctx) {
  const YString name = TextProperty(inserted, kPropName);
  for (const auto& record : MembersOf(project, merge_classes::kImportedJobRecord))
    if (TextProperty(record.Get(), kPropName) == name) return record;
  ComPtr<IPropertyObject> record;
  if (FAILED(KVCoGetNewObj(merge_classes::kImportedJobRecord, environment, &record)) || !record) return record;
  CopyObjectFields(record.Get(), inserted, 0, nullptr);
  record->set_Object(kPropOwner, project, 1, ctx, -1);
  record->set_Value(kPropName, TStoredBinValue::Text(ResolveShellPath(name)), 0, 1, ctx);
  return record;
}

}  // namespace

HRESULT TProjectMerge::Insert(IPropertyObject* project, IPropertyObject* inserted, uint32_t flags,
                              POExecutionContext* ctx) {
  if (project == nullptr || inserted == nullptr) return E_POINTER;
  point_preparation_ = kPointPreparationWord;
  inserting_job_ = false;
  ComPtr<IUnknown> environment = EnvironmentOf(project);
  coordinate_mode_ = ComputeCoordinateMode(project);
  if (!IsOf(inserted, merge_classes::kFileObject)) return S_OK;
  // Merging a job into itself would destroy the project at the end.
  if (inserted == project) return E_INVALIDARG;
  if (ctx != nullptr && (IsOf(inserted, merge_classes::kSpecialJobA) || IsOf(inserted, merge_classes::kSpecialJobB)))
    ctx->SetFlags(ctx->GetFlags() & ~1u);
  inserting_job_ = IsOf(inserted, merge_classes::kJobBase);

  std::vector<int32_t> chosen;
  bool take_localization = false;
  if ((flags & kInsertMergeConfiguration) != 0) {
    if (ctx != nullptr && inserting_job_ && IsOf(inserted, merge_classes::kJobConfiguration)) {
      HRESULT hr =
          ResolveJobOptConflicts(project, inserted, EnvironmentOf(ctx), chosen, (flags & kInsertSilent) != 0);
      if (hr != S_OK) return hr;
    } else {
      take_localization = !MembersOf(inserted, merge_classes::kLocalizationPair).empty();
    }
  }

  uint32_t chosen_mode = 0;
  YString origin_name, parameters_text;
  for (int32_t id : chosen) {
    switch (id) {
      case kPropLocalization:
        take_localization = true;
        break;
      case kPropCoordinateSystem: {
        ComPtr<IPropertyObject> system = ObjectProperty(inserted, kPropCoordinateSystem);
        if (IsOf(system.Get(), merge_classes::kLocalization)) system = ObjectProperty(project, kPropLocalization);
        project->set_Object(kPropCoordinateSystem, system.Get(), 1, ctx, -1);
        project->set_Object(kPropDatum, ObjectProperty(inserted, kPropDatum).Get(), 1, ctx, -1);
        break;
      }
      case kPropGridToGround: {
        ComPtr<IPropertyObject> theirs = ObjectProperty(inserted, kPropGridToGround);
        ComPtr<IPropertyObject> mine = ObjectProperty(project, kPropGridToGround);
        if (theirs && mine) theirs->CopyObject(mine.Get(), 1, ctx);
        origin_name = TextProperty(theirs.Get(), kPropGridOrigin);
        parameters_text = TextProperty(theirs.Get(), kPropGridParameters);
        break;
      }
      case kPropUnits:
        project->set_Object(kPropUnits, ObjectProperty(inserted, kPropUnits).Get(), 1, ctx, -1);
        break;
      case kPropGeoid:
        project->set_Value(kPropGeoid, TStoredBinValue::Text(TextProperty(inserted, kPropGeoid)), 0, 1, ctx);
        break;
      case kPropCoordinateMode:
        chosen_mode = GetPropertyULong(inserted, kPropCoordinateMode);
        break;
      default:
        break;
    }
  }
  if (chosen_mode != 0 && (GetPropertyULong(project, kPropCoordinateModes) & chosen_mode) != 0)
    project->set_Value(kPropCoordinateMode, TStoredBinValue::Of(kBinUnsigned, chosen_mode), 0, 1, ctx);

  if (IsGroundCoordinateCase(ObjectProperty(project, kPropCoordinateSystem).Get(), 1))
    if (ComPtr<IPropertyObject> g2g = ObjectProperty(project, kPropGridToGround))
      g2g->set_Value(kPropInUse, TStoredBinValue::Of(kBinUnsigned, false), 0, 1, ctx);

  if ((flags & kInsertMergeConfiguration) != 0) {
    if (take_localization) {
      DestroyLocalizationPairs(project, ctx);
      ComPtr<IPropertyObject> mine = ObjectProperty(project, kPropLocalization);
      ComPtr<IPropertyObject> theirs = ObjectProperty(inserted, kPropLocalization);
      if (theirs && GetPropertyByte(theirs.Get(), kPropLocalizationCopyable) != 0 && mine && mine != theirs)
        CopyLocalization(theirs.Get(), mine.Get(), ctx);
    } else {
      DestroyLocalizationPairs(inserted, ctx);
    }
  }

  HRESULT hr = PrepareInsertPoints(project, inserted, point_preparation_, environment.Get(), flags);
  if (hr != S_OK) return hr;

  ComPtr<IPropertyObjectSet> project_points;
  project->get_Members(kPropOwner, &merge_classes::kPoint, &project_points);
  for (const auto& pair : MembersOf(inserted, merge_classes::kLocalizationPair)) {
    for (int32_t end : {3, 4}) {
      ComPtr<IPropertyObject> point;
      const YString key = TextProperty(pair.Get(), end);
      if (project_points && !key.empty()) project_points->find_by_key(TStoredBinValue::Text(key), &point);
      if (point) pair->set_Object(end, point.Get(), 1, nullptr, -1);
    }
    pair->set_Object(kPropOwner, nullptr, 0, nullptr, -1);
    pair->set_Object(kPropOwner, project, 1, ctx, -1);
  }

  for (const auto& g2g : MembersOf(inserted, merge_classes::kGridToGround))
    g2g->set_Object(kPropOwner, nullptr, 1, nullptr, -1);

  ComPtr<IPropertyObject> record = ImportedJobRecord(project, inserted, environment.Get(), ctx);

  for (const TInsertStep& step : InsertSteps()) step.run(project, inserted, record.Get(), flags);

  if (!origin_name.empty() || !parameters_text.empty())
    if (ComPtr<IPropertyObject> g2g = ObjectProperty(project, kPropGridToGround)) {
      g2g->set_Value(kPropGridOrigin, TStoredBinValue::Text(origin_name), 0, 1, ctx);
      g2g->set_Value(kPropGridParameters, TStoredBinValue::Text(parameters_text), 0, 1, ctx);
    }

  ComPtr<IObjectHandleMap> handles;
  if (SUCCEEDED(inserted->QueryInterface(IID_OF(IObjectHandleMap), handles.AsVoidOut())) && handles)
    handles->FlushHandles();
  inserted->DestroyObject(1, nullptr);
  return S_OK;
}

HRESULT TProjectMerge::BeforeInsertObject(IPropertyObject* project, IPropertyObject* object) {
  if (!IsOf(object, merge_classes::kLocatedObject)) return S_OK;
  if (ComPtr<IPropertyObject> location = ObjectProperty(object, kPropLocation))
    AdjustLocationRecord(project, location.Get(), coordinate_mode_, 0, inserting_job_);
  return S_OK;
}

HRESULT TProjectMerge::CanInsertObjectOfClass(IPropertyObject*, IPropertyObjectFactory*, int32_t) { return S_OK; }
