// The XML dump's export session: one Commit step per tab (the open tabular
// views of the host's commands in the priority window 200000..201000, then
// "Codes" and "Layers", opened through their commands when closed), then
// the final step writing the configuration of every options object read
// back from the scratch key "dump" of the settings root, which is deleted.
// The worker thread only refreshes the progress.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/module/com_object.h"
#include "framework/thread/worker_thread.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/host/host_calls.h"
#include "platform/regkeys/registry_keys.h"
#include "platform/xml/xml_characters.h"
#include "sidemodules/xmlsnapshot/dump_file.h"

class TXMLDumpExportFilterSession : public CComObjectRoot, public IExportFilterSessionImpl<CThread> {
 public:
  TXMLDumpExportFilterSession() = default;
  ~TXMLDumpExportFilterSession() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  // The name of the scratch key under the settings root.
  static constexpr char kScratchKey[] = "dump";
  // The priorities of the commands whose views are tabs (both ends in).
  static constexpr uint32_t kFirstTabPriority = 200000, kLastTabPriority = 201000;
  // The progress while tabs are taken: TabCount * 99 / 25, at most 99.
  static int32_t ProgressOfTabs(int32_t tab_count);

 protected:
  HRESULT PrepareSession() override;
  HRESULT Execute() override { return kSessionGoesOn; }
  HRESULT Commit() override;
  HRESULT Revert() override;
  uint32_t Run() override;

 private:
  struct Tab {
    std::string name;
    CLSID view{};
    bool extra = false;
  };

  std::optional<Tab> NextTab();
  // Writes the tab when its view gives text; a tab without is skipped.
  void WriteTab(const Tab& tab);
  void WriteObjectIntoScratchKey(IPropertyObject* object, IPropertyObjectFactory* factory, const YString& name,
                                 const std::vector<int32_t>& walk);
  HRESULT Finish();
  // Leaves nothing of the run: the temporary file and the scratch key go.
  void DropWork();
  // The session's failure: a kind-4 line, then DropWork.
  HRESULT Fail(HRESULT code, const std::string& text);
  TGenericRegistryKey ScratchKey() const;
  IPropertyObject* Project() const { return GetSourceObject(); }
  IUnknown* SessionEnvironment() const;

  xmldump::TDumpFile file_;
  std::unique_ptr<IUnknownIterator> commands_;
  std::atomic<bool> holds_commands_{false};
  ComPtr<IUnknown> root_environment_;
  int32_t extra_tab_index_ = 0;
  std::atomic<int32_t> tab_count_{0};
  bool finished_ = false;
  std::vector<kv::xml::XmlLostText> lost_;  // the lines written without what XML cannot hold
};

namespace xmldump {
// A new session object with no reference held, as the filter base wants it.
HRESULT MakeDumpSession(IUnknown** out);
}  // namespace xmldump
