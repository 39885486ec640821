// A stand-in for the automatic-import session of a processing run until
// the web import comes: it keeps the run and the wanted occupations and
// commits at once, importing nothing.
#pragma once

#include "framework/module/com_object.h"
#include "framework/thread/engine_session_base.h"
#include "platform/framework/property_object.h"

class TProcessingRun;

class CNetImportSession : public CComObjectRoot, public IEngineSessionImplBase {
 public:
  ~CNetImportSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);
  // Keeps the run (not held: the run holds this session) and its project,
  // progress 0, the working state and the set.
  HRESULT Init(TProcessingRun* run, IPropertyObjectSet* wanted);

  TProcessingRun* OwningRun() const { return run_; }
  IPropertyObjectSet* Wanted() const { return wanted_.Get(); }

 protected:
  HRESULT Execute() override;

 private:
  TProcessingRun* run_ = nullptr;
  ComPtr<IPropertyObject> project_;
  ComPtr<IPropertyObjectSet> wanted_;
};

// A new import session of the run for the wanted occupations.
HRESULT CreateNetImportSession(TProcessingRun* run, IPropertyObjectSet* wanted, IEngineSession** out);
