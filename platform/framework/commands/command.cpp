#include "platform/framework/commands/command.h"

#include <memory>

#include "platform/framework/commands/command_picture.h"

namespace {

std::vector<ComPtr<IPropertyObject>> Members(IPropertyObjectSet* set) {
  std::vector<ComPtr<IPropertyObject>> out;
  if (set == nullptr) return out;
  IPropertyObjectIterator* raw = nullptr;
  if (FAILED(set->enumerate(&raw)) || raw == nullptr) return out;
  std::unique_ptr<IPropertyObjectIterator> it(raw);
  for (; it->valid(); (*it)++) out.emplace_back(it->current());
  return out;
}

// Whether a table of applicable classes admits the object (null: an empty
// selection).
bool TableAdmits(const GUID* const* table, IPropertyObject* object) {
  for (; *table != nullptr; ++table) {
    const GUID& clsid = **table;
    if (object == nullptr) {
      if (clsid == GUID_NULL) return true;
    } else if (clsid == CLSID_Any || (clsid != GUID_NULL && object->is_GUID(clsid) == S_OK)) {
      return true;
    }
  }
  return false;
}

}  // namespace

HRESULT IPropertyObjectCommandImpl::CmdIsApplicable(IPropertyObjectSet* selection, IUnknown* environment,
                                                    int32_t sub_id, uint32_t flags) {
  return is_applicable(selection, environment, sub_id, flags);
}

HRESULT IPropertyObjectCommandImpl::CmdCanExecute(IPropertyObjectSet* selection, int32_t sub_id,
                                                  uint32_t* state_flags, IUnknown* environment) {
  return can_execute(selection, sub_id, state_flags, environment);
}

HRESULT IPropertyObjectCommandImpl::CmdExecute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags,
                                               IUnknown* environment, IUnknown* parameters, IPropStorage* storage,
                                               IUnknown** result) {
  if (result != nullptr) *result = nullptr;
  return execute(selection, sub_id, flags, environment, parameters, storage, result);
}

HRESULT IPropertyObjectCommandImpl::CmdStop(IUnknown* environment) { return stop(environment); }

HRESULT TPropertyObjectCommand::Init(const YString& name, const YString& comment, uint32_t group,
                                     uint16_t shortcut, uint16_t command_id, uint32_t flags, int32_t property_id,
                                     uint32_t priority, HINSTANCE module, REFCLSID clsid) {
  TCommandEntry main{name, comment, name, group, shortcut, command_id, flags, property_id, priority, clsid};
  if (entries_.empty()) {
    entries_.push_back(std::move(main));
  } else {
    entries_[0] = std::move(main);
  }
  module_ = module;
  return S_OK;
}

int32_t TPropertyObjectCommand::AddSubId(const YString& name, const YString& comment, uint32_t group,
                                         uint16_t shortcut, uint16_t command_id, int32_t property_id,
                                         uint32_t priority, const YString& menu_name, REFCLSID clsid) {
  if (entries_.empty()) return -1;
  entries_.push_back(TCommandEntry{name, comment, menu_name.empty() ? name : menu_name, group, shortcut,
                                   command_id, 0, property_id, priority, clsid});
  return static_cast<int32_t>(entries_.size() - 1);
}

HRESULT TPropertyObjectCommand::RemoveSubId(int32_t sub_id) {
  if (GetEntry(sub_id) == nullptr) return E_INVALIDARG;
  if (sub_id == 0) {
    entries_.clear();
  } else {
    entries_.erase(entries_.begin() + sub_id);
  }
  return S_OK;
}

HRESULT TPropertyObjectCommand::SetHelpID(int32_t sub_id, uint32_t help_id) {
  if (GetEntry(sub_id) == nullptr) return E_INVALIDARG;
  entries_[static_cast<size_t>(sub_id)].help_id = help_id;
  return S_OK;
}

bool TPropertyObjectCommand::GetFlag(uint32_t flag) const { return !entries_.empty() && (entries_[0].flags & flag) != 0; }

const TCommandEntry* TPropertyObjectCommand::GetEntry(int32_t sub_id) const {
  if (sub_id < 0 || static_cast<size_t>(sub_id) >= entries_.size()) return nullptr;
  return &entries_[static_cast<size_t>(sub_id)];
}

HRESULT TPropertyObjectCommand::get_SubIdCount(uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<uint32_t>(entries_.size());
  return S_OK;
}

HRESULT TPropertyObjectCommand::get_Name(int32_t sub_id, IUnknown* environment, YString* name) {
  if (name == nullptr) return E_POINTER;
  if (GetEntry(sub_id) == nullptr) return E_INVALIDARG;
  *name = get_name(sub_id, environment);
  return S_OK;
}

HRESULT TPropertyObjectCommand::get_Comment(int32_t sub_id, YString* comment) {
  if (comment == nullptr) return E_POINTER;
  const TCommandEntry* entry = GetEntry(sub_id);
  if (entry == nullptr) return E_INVALIDARG;
  *comment = entry->comment;
  return S_OK;
}

HRESULT TPropertyObjectCommand::get_Priority(int32_t sub_id, uint32_t* priority) {
  if (priority == nullptr) return E_POINTER;
  if (GetEntry(sub_id) == nullptr) return E_INVALIDARG;
  *priority = get_priority(sub_id);
  return S_OK;
}

HRESULT TPropertyObjectCommand::get_CommandId(int32_t sub_id, uint32_t* command_id) {
  if (command_id == nullptr) return E_POINTER;
  const TCommandEntry* entry = GetEntry(sub_id);
  if (entry == nullptr) return E_INVALIDARG;
  *command_id = entry->command_id;
  return S_OK;
}

YString TPropertyObjectCommand::get_name(int32_t sub_id, IUnknown*) {
  const TCommandEntry* entry = GetEntry(sub_id);
  return entry != nullptr ? entry->name : YString();
}

uint32_t TPropertyObjectCommand::get_priority(int32_t sub_id) {
  const TCommandEntry* entry = GetEntry(sub_id);
  return entry != nullptr ? entry->priority : 0;
}

uint32_t TPropertyObjectCommand::get_helpID(int32_t sub_id) {
  const TCommandEntry* entry = GetEntry(sub_id);
  return entry != nullptr ? entry->help_id : 0;
}

HBITMAP TPropertyObjectCommand::create_bitmap(int32_t, int32_t sub_id, const GUID*) {
  return KVLoadCommandPicture(*this, sub_id);
}

HRESULT TPropertyObjectCommand::GetPicture(int32_t kind, int32_t sub_id, const GUID* clsid, HBITMAP* picture) {
  if (picture == nullptr) return E_POINTER;
  *picture = create_bitmap(kind, sub_id, clsid);
  return *picture != nullptr ? S_OK : S_FALSE;
}

HRESULT TPropertyObjectCommand::GetCursor(int32_t, HCURSOR* cursor) {
  if (cursor == nullptr) return E_POINTER;
  *cursor = nullptr;
  return S_FALSE;
}

HRESULT TPropertyObjectCommand::is_applicable(IPropertyObjectSet* selection, IUnknown* environment,
                                              int32_t sub_id, uint32_t flags) {
  const TCommandEntry* entry = GetEntry(sub_id);
  if (entry == nullptr) return E_INVALIDARG;
  const bool needs_class = entry->clsid != GUID_NULL;
  const GUID* const* table = needs_class ? nullptr : GetApplicableClasses();
  const auto members = Members(selection);
  if (members.empty()) return needs_class || (table != nullptr && !TableAdmits(table, nullptr)) ? S_FALSE : S_OK;
  for (const auto& object : members) {
    if (needs_class && object->is_GUID(entry->clsid) != S_OK) return S_FALSE;
    if (table != nullptr && !TableAdmits(table, object.Get())) return S_FALSE;
    const HRESULT hr = IsApplicableCmd(object.Get(), environment, flags);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT TPropertyObjectCommand::can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                                            IUnknown* environment) {
  if (state_flags != nullptr) *state_flags = 0;
  if (GetEntry(sub_id) == nullptr) return E_INVALIDARG;
  const auto members = Members(selection);
  return CanExecuteCmd(members.empty() ? nullptr : members.front().Get(), static_cast<uint32_t>(sub_id),
                       environment);
}

HRESULT TPropertyObjectCommand::execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags,
                                        IUnknown* environment, IUnknown*, IPropStorage*, IUnknown** result) {
  if (GetEntry(sub_id) == nullptr) return E_INVALIDARG;
  ComPtr<IEngine> engine;
  if (FAILED(static_cast<IPropertyObjectCommand*>(this)->QueryInterface(IID_OF(IEngine), engine.AsVoidOut())) ||
      !engine)
    return E_NOTIMPL;
  return kv::RunEngineExecute(engine.Get(), selection, sub_id, flags, environment, result);
}

HRESULT IEngineImpl::execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                             IUnknown*, IPropStorage*, IUnknown** result) {
  return kv::RunEngineExecute(this, selection, sub_id, flags, environment, result);
}

namespace kv {

HRESULT RunEngineExecute(IEngine* engine, IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags,
                         IUnknown* environment, IUnknown** result) {
  if (result != nullptr) *result = nullptr;
  if (sub_id < 0 || sub_id > 0xFFFF) return E_INVALIDARG;
  IEngineSession* session = nullptr;
  const HRESULT hr = engine->CreateEngineSession(selection, environment, EngineSessionFlags(sub_id, flags), &session);
  if (session == nullptr) return hr;
  if (FAILED(hr)) {
    session->Release();
    return hr;
  }
  if (result != nullptr) {
    *result = session;  // the session's one reference goes to the caller
  } else {
    session->Release();
  }
  return hr;
}

}  // namespace kv
