// The import session of one exchange-XML file. A file written by an export
// (root status "Updated") is imported whole into the file object on the
// worker and inserted into the target in one step at commit; any other file
// is a change file, applied to the target directly at commit, its file ids
// resolved through the target's source-handle map under the root's "id".
// Each file is one undo step, none under the session flag 0x400.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "exchangexml/import/exchange_xml_import_state.h"
#include "framework/module/com_object.h"
#include "framework/thread/worker_thread.h"
#include "platform/framework/commands/file_filters.h"

// Session flags.
inline constexpr uint32_t kImportNoUndoStep = 0x400;
inline constexpr uint32_t kImportCommitted = 0x1000;

class TExchangeXMLImportFilterSession : public CComObjectRoot,
                                        public IImportFilterSessionImpl<CThread>,
                                        public TExchangeXMLImportState {
 public:
  TExchangeXMLImportFilterSession();
  ~TExchangeXMLImportFilterSession() override;
  // The module's wrappers add the reference.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  // Walks the root's children three times: definitions and the objects of
  // file ids, then the objects' content, then the deleted points. 0, or 1
  // when a stop was requested.
  HRESULT ImportElements();

  bool StopRequested() const override { return IsStopRequested(); }
  const TExchangeXMLElement& Root() const { return root_; }
  // A file that could not be read is said once, by its log line: its
  // status text names why for whoever polls the session (the remote
  // server's import), and no final text repeats it in the log.
  HRESULT GetFinalText(BSTR* text) override;

 protected:
  HRESULT PrepareSession() override;
  HRESULT Execute() override;
  HRESULT Commit() override;
  void NoteImported(IPropertyObject* object) override;

 private:
  // Pass 1 of elements bound by file id: the object of the id, made when the
  // element may create one.
  void FindOrMakeBound(const TExchangeXMLElement& element, const CLSID& clsid);
  void ImportBoundContent(const TExchangeXMLElement& element);
  void DiscardUnkeptObjects();
  IPropertyObject* TargetObject() const;
  IUnknown* ImportEnvironment() const;
  void LogLine(std::string_view line);
  HRESULT CommitChangeFile();
  // The new elements of a change file whose ids its source has bound to
  // objects they do not describe: of another name, each said as "the new
  // Point 'B' (id 2) would overwrite 'A', ...", or of the same name with
  // other values ("... would overwrite the point of that name ...: Lat 32.9
  // against its 32.8"). A new element that brings what its object holds
  // (the same file again) is noted in `brought_again_`.
  std::vector<std::string> ConflictingNewElements();
  void BindWholeFileIds(IPropertyObject* target, POExecutionContext* context);

  TExchangeXMLElement root_{1};
  // The reader's answer: a file that was never read imports nothing, even
  // when its session is committed.
  HRESULT read_result_ = E_FAIL;
  ComPtr<IPropertyObjectSet> selection_;  // while Commit runs
  // The "New" elements of a change file that bring only what the objects
  // bound to their ids hold: the import passes them over.
  std::set<const TExchangeXMLElement*> brought_again_;
};
