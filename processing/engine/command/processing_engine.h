// The processing engine: the command the host shows as "Omnisat
// PostProcessing", the engine that turns a selection into one processing
// run, and the options object of the processing settings, all in one COM
// class. It owns what its runs share: the index of the job's occupations
// by raw-data file, and the window class of the processing core's control
// window. Told about a project environment, it registers there the agents
// that keep observations and occupations in step with its settings.
#pragma once

#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "processing/engine/command/engine_ids.h"
#include "processing/engine/options/processing_options.h"
#include "processing/results/index/occup_index.h"

class TProcessingEngine : public IEngineImpl,
                          public TProcessingOptions,
                          public TPropertyObjectCommand,
                          public IKorvelToolsClassCategory,
                          public CComCoClass<TProcessingEngine> {
 public:
  TProcessingEngine();
  ~TProcessingEngine() override;

  KV_DECLARE_REGISTRY_RESOURCEID(kEngineRegistryScript)
  KV_BEGIN_CATEGORY_MAP(TProcessingEngine)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelOptions)
  KV_END_CATEGORY_MAP()

  // No reference is taken here: the wrapper does that.
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // IEngine
  HRESULT CreateEngineSession(IPropertyObjectSet* selection, IUnknown* environment, uint32_t flags,
                              IEngineSession** out) override;
  // The command interface
  HRESULT NotifyEnvironment(IUnknown* environment, int32_t flag) override;
  // IKorvelToolsClassCategory
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

  TOccupIndex& OccupationIndex() { return *index_; }

 protected:
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
  HRESULT CanExecuteCmd(IPropertyObject* object, uint32_t flags, IUnknown* environment) override;
  HRESULT IsApplicableCmd(IPropertyObject* object, IUnknown* environment, uint32_t flags) override;

 private:
  IPropertyObject* AsOptions() { return static_cast<TProcessingOptions*>(this); }

  // Shared with the agents and runs it is handed to, which may outlive the
  // engine.
  std::shared_ptr<TOccupIndex> index_ = TOccupIndex::Create();
  IPropStorage* run_parameters_ = nullptr;  // the storage of the current execute only
};
