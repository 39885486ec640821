// The base of table report sessions. A table module's session derives from
// it (and from its options class), builds its table in MakeReportTable
// with its CReportXML writer into WorkingFile(0) (RPTXML) and
// WorkingFile(1) (Unload), and names its style sheet; Execute then turns
// the table into the item file with that sheet, and IDataObject hands the
// item file to the report group.
//
// A template over the module's thread base, as IEngineSessionImpl is: the
// platform never links module code.
#pragma once

#include <array>
#include <exception>

#include "platform/com/data_object.h"
#include "platform/framework/engine_session.h"
#include "platform/reportcore/item_handover.h"
#include "platform/reportcore/report_engine.h"
#include "platform/reportcore/working_files.h"
#include "platform/reportcore/xml_trans.h"

template <class ThreadBase>
class CTableReportEngineSessionImp : public IEngineSessionImpl<ThreadBase>,
                                     public IDataObject,
                                     public TReportSessionSetupImpl {
 public:
  using SessionBase = IEngineSessionImpl<ThreadBase>;

  // Makes the two working files and the item file in the temporary folder
  // (each handed to the host's trash), then starts the worker. A file that
  // cannot be made fails the start with its HRESULT.
  HRESULT StartSession(IUnknown* environment, ILogStream* log) override {
    IUnknown* trash_owner = environment != nullptr ? environment : ReportEnvironment();
    for (YString& file : working_files_) {
      const HRESULT hr = kv::report::MakeTrashedTempFile(trash_owner, "RPX", &file);
      if (FAILED(hr)) return hr;
    }
    const HRESULT hr = kv::report::MakeTrashedTempFile(trash_owner, "ITM", &item_file_);
    if (FAILED(hr)) return hr;
    return SessionBase::StartSession(environment, log);
  }

  // IDataObject: the item side of the handover.
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    return kv::report::HandOutItemFile(item_file_, format, medium);
  }
  HRESULT QueryGetData(FORMATETC* format) override { return kv::report::QueryItemFileFormat(format); }

  // The working files: 0 takes the head (RPTXML), 1 the whole table
  // (Unload). Empty before StartSession.
  const YString& WorkingFile(int index) const { return working_files_[index == 0 ? 0 : 1]; }
  const YString& ItemFile() const { return item_file_; }

  // For the module's InternalQueryInterface: the interfaces this base
  // answers (not add-referenced), or null.
  void* ReportSessionInterface(REFIID iid) {
    if (iid == IID_OF(IEngineSession)) return static_cast<IEngineSession*>(this);
    if (iid == IID_OF(IDataObject)) return static_cast<IDataObject*>(this);
    if (iid == IID_OF(IReportSessionSetup)) return static_cast<IReportSessionSetup*>(this);
    return nullptr;
  }

 protected:
  // The module's table: writes the working files (S_OK on success).
  virtual HRESULT MakeReportTable() = 0;
  // The module's style sheet, a file name in the reports folder.
  virtual YString GetStyleSheetName() = 0;

  // On the worker: the table, then the item file. A failure of either is
  // the session's result; an exception escaping the module's table fails
  // the session instead of the process.
  HRESULT Execute() override {
    try {
      this->SetProgress(0);
      HRESULT hr = MakeReportTable();
      if (FAILED(hr)) return hr;
      this->SetProgress(50);
      hr = xmlTrans(working_files_[1], kv::report::ReportsFolder() + GetStyleSheetName(), item_file_, false);
      if (FAILED(hr)) return hr;
      this->SetProgress(100);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  std::array<YString, 2> working_files_;
  YString item_file_;
};
