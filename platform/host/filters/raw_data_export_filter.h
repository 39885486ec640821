// The host's raw-data export filter: writes the raw data of the occupations
// an object filter passes as RINEX observation text (the file named by the
// options object's property 4, "%s%d.rxd") and, with option 45, the
// navigation data beside it ("%s%d.nav", "%s%d.gnav"), for the processing
// tools. Option 46 writes code observations only. The occupations are read
// on the host's thread when the session starts; the texts are made and
// written on the worker, each through a temporary name renamed when
// complete, so a failure leaves no file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/gnssraw/rinex_writer.h"
#include "platform/host/filters/host_worker_thread.h"

class TRawDataExportFilter : public TComObjectRoot, public IExportFilterImpl, public IKorvelToolsClassCategory {
 public:
  TRawDataExportFilter();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

 protected:
  HRESULT CreateSessionObject(IUnknown** out) override;
};

class TRawDataExportSession : public TComObjectRoot, public IExportFilterSessionImpl<THostWorkerThread> {
 public:
  ~TRawDataExportSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

 protected:
  HRESULT PrepareSession() override;
  HRESULT Execute() override;

 private:
  struct Window {
    kv::gnssraw::TimeWindow window;
    uint32_t epochs = 0;
    std::vector<uint8_t> disabled;  // the occupation's satellite-epoch flags
  };
  std::shared_ptr<const kv::gnssraw::StoreOutcome> store_;
  std::vector<Window> windows_;
  kv::gnssraw::ObservationExportOptions options_;
  bool navigation_ = false;
  std::string path_;
};

HRESULT CreateRawDataExportFilter(REFIID iid, void** out);

// Writes `text` to `path` through a temporary name in the same folder,
// renamed when complete; nothing is left behind on failure.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error);
