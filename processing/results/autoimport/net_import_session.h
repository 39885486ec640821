// The automatic import of a processing run: the group's first child when
// automatic import is on. As it starts, on the host's thread, it takes the
// service's address and what the request tells of the run's occupations;
// on its worker, which reads no project object, it asks the reference-data
// web service which file covers them; when the group ends it
// with commit, it has the host import the first file named, over ftp, by
// inserting the host's data-source import session into the same group,
// which runs it before the processing stage is set up. The module itself
// downloads nothing: it hands the host the shell's data object of the ftp
// address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/module/com_object.h"
#include "framework/thread/engine_session_base.h"
#include "platform/framework/property_object.h"

class CNetImportService;
class TProcessingRun;

namespace autoimport_strings {
inline constexpr uint32_t kImportFailed = 226;   // "Failed import RINEX files from Internet"
inline constexpr uint32_t kFoundFile = 227;      // "Found file for import: "
inline constexpr uint32_t kPrepareSearch = 228;  // "Prepare searching files"
inline constexpr uint32_t kSearching = 229;      // "Searching files"
inline constexpr uint32_t kSearchDone = 230;     // "Search complete"
}  // namespace autoimport_strings

class CNetImportSession : public CComObjectRoot, public IEngineSessionImplBase {
 public:
  CNetImportSession();
  ~CNetImportSession() override;
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // Called once by the group, before it inserts the session: keeps the
  // group (not held: the group holds this session) and its project, the
  // occupations to look for, progress 0 and the working state.
  HRESULT Init(TProcessingRun* group, IPropertyObjectSet* occupations);

  TProcessingRun* OwningRun() const { return group_; }
  IPropertyObjectSet* Wanted() const { return occupations_.Get(); }
  // The ftp address of the file to import (with user name and password
  // when the service gave them); empty until the search found a file.
  const std::string& FileAddress() const { return file_address_; }

 protected:
  // Takes what the worker needs from the project (host's thread).
  HRESULT PrepareSession() override;
  HRESULT Execute() override;
  // Imports the file found, if any.
  HRESULT Commit() override;
  // Logs the error text of a failed search.
  HRESULT Revert() override;
  // Creates the host's import of the file and adds it to the group.
  virtual HRESULT ImportFile();
  // The module string `id` as status text; none for 0.
  virtual void SetStatus(uint32_t id);

 private:
  // Logs the reason and string 226 and ends the search with `hr`.
  HRESULT SearchFailed(HRESULT hr);

  TProcessingRun* group_ = nullptr;
  ComPtr<IPropertyObject> project_;
  ComPtr<IPropertyObjectSet> occupations_;
  // Set up by PrepareSession; what failed there is reported by the worker,
  // as every failure of the search is.
  std::unique_ptr<CNetImportService> service_;
  HRESULT prepared_ = E_UNEXPECTED;
  std::string prepare_problem_;
  // Written by Execute before the worker ends, read by Commit afterwards.
  std::string file_address_;
};

// A new session, initialised for the group and occupations.
HRESULT CreateNetImportSession(TProcessingRun* group, IPropertyObjectSet* occupations, IEngineSession** out);
