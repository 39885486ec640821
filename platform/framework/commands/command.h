// Commands and engines. The host asks a command whether it applies to a
// selection (CmdIsApplicable) and can run now (CmdCanExecute), then runs it
// (CmdExecute); a command that starts long work hands back an engine
// session as its result, which the host runs. NotifyEnvironment tells a
// command about each project environment it works in.
//
// A command has its main entry (sub id 0, from Init) and sub-commands
// (sub ids 1, 2, ... in the order AddSubId added them). Texts are taken as
// given: a module passes its string-table texts, loaded at that moment.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/commands/prop_storage.h"
#include "platform/framework/engine_session.h"
#include "platform/framework/property_object.h"
#include "platform/objcore/resources.h"

struct IPropertyObjectCommand : IUnknown {
  // S_OK when the command (sub id) applies to the selection (may be null).
  virtual HRESULT CmdIsApplicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                                  uint32_t flags) = 0;
  // S_OK when it can run now; state_flags (may be null) receives its
  // command state (bit 0x2: checked).
  virtual HRESULT CmdCanExecute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                                IUnknown* environment) = 0;
  // Runs the command; result (may be null) receives what it hands back,
  // an engine session for long work.
  virtual HRESULT CmdExecute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                             IUnknown* parameters, IPropStorage* storage, IUnknown** result) = 0;
  virtual HRESULT CmdStop(IUnknown* environment) = 0;
  virtual HRESULT NotifyEnvironment(IUnknown* environment, int32_t flag) = 0;
  virtual HRESULT get_SubIdCount(uint32_t* count) = 0;
  // E_INVALIDARG for a sub id the command does not have.
  virtual HRESULT get_Name(int32_t sub_id, IUnknown* environment, YString* name) = 0;
  virtual HRESULT get_Comment(int32_t sub_id, YString* comment) = 0;
  virtual HRESULT get_Priority(int32_t sub_id, uint32_t* priority) = 0;
  virtual HRESULT get_CommandId(int32_t sub_id, uint32_t* command_id) = 0;
};
KV_DEFINE_IID(IPropertyObjectCommand, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1080");

// The engine face of a command: makes the session of one run.
struct IEngine : IUnknown {
  // flags: the run's flags in the low 16 bits, the sub id in the high 16.
  virtual HRESULT CreateEngineSession(IPropertyObjectSet* selection, IUnknown* environment, uint32_t flags,
                                      IEngineSession** out) = 0;
};
KV_DEFINE_IID(IEngine, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1081");

// The flags CreateEngineSession receives for a run of sub_id.
constexpr uint32_t EngineSessionFlags(int32_t sub_id, uint32_t flags) {
  return (static_cast<uint32_t>(sub_id) << 16) | (flags & 0xFFFFu);
}
constexpr int32_t SubIdOfSessionFlags(uint32_t flags) { return static_cast<int32_t>(flags >> 16); }

// The interface's operations over the class operations of the command
// below; a module overrides those, not these.
class IPropertyObjectCommandImpl : public IPropertyObjectCommand {
 public:
  HRESULT CmdIsApplicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                          uint32_t flags) override;
  HRESULT CmdCanExecute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                        IUnknown* environment) override;
  HRESULT CmdExecute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                     IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
  HRESULT CmdStop(IUnknown* environment) override;
  HRESULT NotifyEnvironment(IUnknown*, int32_t) override { return S_OK; }

 protected:
  virtual HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                                uint32_t flags) = 0;
  virtual HRESULT can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                              IUnknown* environment) = 0;
  virtual HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                          IUnknown* parameters, IPropStorage* storage, IUnknown** result) = 0;
  virtual HRESULT stop(IUnknown* environment) = 0;
};

// One entry of a command: the main command or a sub-command.
struct TCommandEntry {
  YString name;
  YString comment;  // status-bar prompt and tool tip, joined by "\n"
  YString menu_name;
  uint32_t group = 0;
  uint16_t shortcut = 0;
  uint16_t command_id = 0;  // also the module's bitmap of the command
  uint32_t flags = 0;
  int32_t property_id = 0;
  uint32_t priority = 0;
  GUID clsid{};  // the class the entry offers itself for; null: any
  uint32_t help_id = 0;  // the entry's topic in the module's help file; 0: none
};

// A bitmap handle of the drawing layer (platform/gdi makes and frees them).
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
// A cursor handle; the framework has no cursors of its own.
struct HCURSOR__;
using HCURSOR = HCURSOR__*;

// How a host asks a command for the pictures of its entries: a toolbar
// button, a menu or list item, or any other use (kind 1, 2, anything else).
struct IPictureSource : IUnknown {
  // *picture: a new bitmap the caller owns (DeleteObject), or null with
  // S_FALSE when the entry has none; E_POINTER for a null output.
  virtual HRESULT GetPicture(int32_t kind, int32_t sub_id, const GUID* clsid, HBITMAP* picture) = 0;
  // *cursor: the cursor shown while the entry is being used, or null with
  // S_FALSE for the host's own.
  virtual HRESULT GetCursor(int32_t sub_id, HCURSOR* cursor) = 0;
};
KV_DEFINE_IID(IPictureSource, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1086");

// The class id that stands for "objects of any class" in a command's table
// of applicable classes.
inline constexpr CLSID CLSID_Any = MakeGuid("6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10ff");

// The command base: the entries Init and AddSubId describe, the default
// rules of applicability and running, and the entries' pictures.
class TPropertyObjectCommand : public IPropertyObjectCommandImpl, public IPictureSource {
 public:
  TPropertyObjectCommand() = default;
  virtual ~TPropertyObjectCommand() = default;

  // Sets the main entry (sub id 0); sub-commands already added stay.
  HRESULT Init(const YString& name, const YString& comment, uint32_t group, uint16_t shortcut,
               uint16_t command_id, uint32_t flags, int32_t property_id, uint32_t priority, HINSTANCE module,
               REFCLSID clsid);
  // Appends a sub-command and answers its sub id (-1 before Init). An
  // empty menu name stands for the name.
  int32_t AddSubId(const YString& name, const YString& comment, uint32_t group, uint16_t shortcut,
                   uint16_t command_id, int32_t property_id, uint32_t priority, const YString& menu_name,
                   REFCLSID clsid);
  // Removes a sub-command (the later ones move down); sub id 0 removes the
  // main entry too, leaving the command as before Init.
  HRESULT RemoveSubId(int32_t sub_id);
  // The help topic of an entry (sub id 0 included); E_INVALIDARG for a sub
  // id the command does not have.
  HRESULT SetHelpID(int32_t sub_id, uint32_t help_id);
  // Whether the command flags given to Init hold `flag`.
  bool GetFlag(uint32_t flag) const;
  const TCommandEntry* GetEntry(int32_t sub_id) const;
  HINSTANCE GetModule() const { return module_; }

  HRESULT get_SubIdCount(uint32_t* count) override;
  HRESULT get_Name(int32_t sub_id, IUnknown* environment, YString* name) override;
  HRESULT get_Comment(int32_t sub_id, YString* comment) override;
  HRESULT get_Priority(int32_t sub_id, uint32_t* priority) override;
  HRESULT get_CommandId(int32_t sub_id, uint32_t* command_id) override;

  // IPictureSource: the picture is create_bitmap's; there is no cursor of
  // a command.
  HRESULT GetPicture(int32_t kind, int32_t sub_id, const GUID* clsid, HBITMAP* picture) override;
  HRESULT GetCursor(int32_t sub_id, HCURSOR* cursor) override;

  virtual YString get_name(int32_t sub_id, IUnknown* environment);
  virtual uint32_t get_priority(int32_t sub_id);
  // The entry's help topic: by default what SetHelpID gave it (0 for an
  // unknown sub id).
  virtual uint32_t get_helpID(int32_t sub_id);
  // A new bitmap of the entry for a toolbar (kind 1), a menu or list item
  // (kind 2) or any other use; the caller owns it. clsid (may be null) is
  // the class the host asks for. By default the framework's picture
  // (KVLoadCommandPicture): the module's bitmap named by the main entry's
  // command id, for every kind; sub-commands have none.
  virtual HBITMAP create_bitmap(int32_t kind, int32_t sub_id, const GUID* clsid);
  // The object classes the command applies to, as a table of class-id
  // pointers ending with a null pointer: GUID_NULL in it admits an empty
  // selection (or none), CLSID_Any objects of every class, any other id
  // objects of that class (or derived from it). Null (the default): the
  // entries' own classes decide. The table must outlive the command.
  virtual const GUID* const* GetApplicableClasses() { return nullptr; }

 protected:
  // Defaults: applicable when the sub id exists and every selected object
  // is of the entry's class (when it names one; such an entry needs a
  // selection) and passes IsApplicableCmd; an empty selection is enough
  // for an entry without a class. For an entry without a class, a table of
  // applicable classes (GetApplicableClasses) decides which selections
  // count.
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override;
  // Default: clears the state flags, then CanExecuteCmd with the first
  // selected object (null without one).
  HRESULT can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                      IUnknown* environment) override;
  // Default: an engine (a command that answers IEngine) makes its session
  // for the sub id and hands it back; any other command has nothing to do
  // (E_NOTIMPL).
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;
  HRESULT stop(IUnknown*) override { return S_OK; }
  virtual HRESULT IsApplicableCmd(IPropertyObject*, IUnknown*, uint32_t) { return S_OK; }
  virtual HRESULT CanExecuteCmd(IPropertyObject*, uint32_t, IUnknown*) { return S_OK; }

 private:
  std::vector<TCommandEntry> entries_;
  HINSTANCE module_ = nullptr;
};

// The engine base: its execute runs CreateEngineSession for the sub id and
// hands the session back as the command's result.
class IEngineImpl : public IEngine {
 public:
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result);
};

namespace kv {
// What the engine default of execute does for any engine.
HRESULT RunEngineExecute(IEngine* engine, IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags,
                         IUnknown* environment, IUnknown** result);
}  // namespace kv
