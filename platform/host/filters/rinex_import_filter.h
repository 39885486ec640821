// The host's RINEX import filter: one session per observation file, which
// reads the file and its navigation files on its worker and, in its commit
// on the host's thread, writes the job's new objects in one execution
// context (platform/host/objects/host_rinex_import.h).
//
// The navigation files are those the run's storage names in the text
// "NavigationFiles": paths separated by ';', each relative to the
// observation file's folder unless absolute, empty ones skipped. When it
// names none, they are the files found beside the observation file by name.
#pragma once

#include <memory>

#include "platform/framework/com_object.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/gnssraw/rinex_store.h"
#include "platform/host/filters/host_worker_thread.h"

inline constexpr const char kNavigationFilesParameter[] = "NavigationFiles";

class TRinexImportFilter : public TComObjectRoot, public IImportFilterImpl, public IKorvelToolsClassCategory {
 public:
  TRinexImportFilter();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

 protected:
  HRESULT CreateSessionObject(IUnknown** out) override;
};

class TRinexImportSession : public TComObjectRoot, public IImportFilterSessionImpl<THostWorkerThread> {
 public:
  ~TRinexImportSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

 protected:
  HRESULT Execute() override;
  HRESULT Commit() override;

 private:
  kv::gnssraw::RinexSource source_;
  // Held from the worker's parse to the commit, so the commit finds the
  // store parsed.
  std::shared_ptr<const kv::gnssraw::StoreOutcome> parsed_;
};

HRESULT CreateRinexImportFilter(REFIID iid, void** out);
