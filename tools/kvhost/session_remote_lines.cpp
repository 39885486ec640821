// The session lines of remote collaboration that set a station up: the
// job's server switched on and off, remote users and their grants, the
// client's login and logout, and the expectations on who is online and on
// the messages that arrived or went.
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "collaboration/VumoData.h"
#include "modules/VumoData/include/remote_session_exports.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/ui/prompt_script.h"
#include "platform/xml/file_lock.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/job_dump.h"
#include "tools/kvhost/object_values.h"
#include "tools/kvhost/session_remote_setup.h"
#include "tools/kvhost/session_script.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace {

// How long a started or stopped server may take to show in its terminal.
constexpr double kServerSwitchSeconds = 10;

std::vector<ComPtr<IPropertyObject>> Members(IPropertyObjectSet* set) {
  std::vector<ComPtr<IPropertyObject>> objects;
  for (uint32_t i = 0; set != nullptr && i < set->count(); ++i) {
    ComPtr<IPropertyObject> object;
    if (set->get_at(i, &object) == S_OK && object) objects.push_back(object);
  }
  return objects;
}

std::vector<ComPtr<IPropertyObject>> Collection(IUnknown* environment, REFCLSID clsid) {
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(KVCoGetClassCollection(clsid, environment, &set)) || !set) return {};
  return Members(set.Get());
}

ComPtr<IPropertyObject> Named(IUnknown* environment, REFCLSID clsid, const std::string& name) {
  for (ComPtr<IPropertyObject>& object : Collection(environment, clsid))
    if (TextOf(object.Get(), kRemoteName) == name) return object;
  return nullptr;
}

uint64_t UnsignedOf(IPropertyObject* object, int32_t id) {
  const std::optional<TStoredBinValue> value = Stored(object, id);
  const std::optional<double> number = value ? NumberOf(*value) : std::nullopt;
  return number ? static_cast<uint64_t>(*number) : 0;
}

constexpr char kUserUsage[] = "add NAME PASSWORD [FULLNAME] | remove NAME | password NAME PASSWORD";

std::string Failed(const std::string& what, HRESULT hr) { return what + " (" + Hex(hr) + ")"; }

// With the code's words when a reporter has them.
std::string Refused(const std::string& what, HRESULT hr) {
  const std::string reason = ReasonOf(hr);
  if (reason.rfind("Error 0x", 0) == 0) return Failed(what, hr);
  return what + ": " + reason + " (" + Hex(hr) + ")";
}

// Property 61 of the job, written as the job dialog writes it: in an
// execution context, which tells the job's watchers. No undo step is kept:
// the server's own imports leave none either, and a script's undo is meant
// for those.
HRESULT SwitchServer(SessionState& state, bool on) {
  POExecutionContext context;
  HRESULT hr = context.Init(on ? "Server on" : "Server off", nullptr, state.environment, true);
  if (SUCCEEDED(hr))
    hr = state.job->set_Value(kServerTypeProperty, TStoredBinValue::Of<uint32_t>(kBinUnsigned, on ? 1u : 0u), 0, 1,
                              &context);
  context.Release(SUCCEEDED(hr), false);
  return hr;
}

std::string Server(SessionState& state, const ScriptLine& line) {
  const std::string& word = line.args[0];
  if (word != "on" && word != "off") return "say on or off, not '" + word + "'";
  const bool on = word == "on";
  if (const HRESULT hr = SwitchServer(state, on); FAILED(hr)) return Failed("the job took no server type", hr);
  uint16_t sip = 0, file = 0;
  const bool switched = PumpUntil(kServerSwitchSeconds, [&] {
    return (RemoteServerPorts(state.environment, &sip, &file) == S_OK) == on;
  });
  if (!switched && !on) return "the remote server did not stop";
  if (!switched) {
    // A switch left on would say the job is served, and the next `server
    // on` would change nothing: it goes off, and that line tries anew.
    SwitchServer(state, false);
    return "the remote server did not start (its log says why); the job's server is switched off again";
  }
  if (on) *state.out << "server ports: sip " << sip << " file " << file << std::endl;
  return {};
}

// Each change of a user is written to the users store as it is made, so
// that a kill or a power cut after the line loses no account (the module
// writes the store again when kvhost ends). The module writes only this
// session's changes onto what the store holds now: another session on the
// same user folder may have written it meanwhile. While another process
// holds the store's lock, the write waits for it (the log says so at once,
// and how long) with the loop running, so that the server serves its users
// meanwhile; a stop signal ends the wait. A store that cannot be written
// fails the line, naming it and why (a lock held past the wait among
// them; the caller says what became of the change); so does a change to a
// user the store no longer holds (another session removed him), which is
// not kept.
struct StoreWrite {
  HRESULT hr = S_OK;
  std::string path;
};

StoreWrite WriteStore() {
  StoreWrite write;
  write.hr = SaveRemoteUsersStore(&write.path, [](uint32_t ms) {
    PumpUntil(ms / 1000.0, [] { return false; });
    return !StopRequested();
  });
  return write;
}

// `what` (".. was changed, but the users store P could not be written",
// "... was not added: the users store P could not be written") and why.
std::string NotWritten(const std::string& what, const StoreWrite& write) {
  // A stop gave the wait up: no failure of the store's, but the change is
  // not in it yet.
  if (write.hr == E_ABORT && StopRequested())
    return what + ": " + StopSignalName() + " came while the write waited for its lock \"" +
           kv::xml::LockPathBeside(write.path) + "\", which another process holds";
  if (write.hr == STG_E_LOCKVIOLATION)
    return what + ": its lock \"" + kv::xml::LockPathBeside(write.path) + "\" stayed held by another process for " +
           std::to_string(kKVRemoteUsersLockWaitSeconds) + " s, as long as a write waits for it (" + Hex(write.hr) + ")";
  return Refused(what, write.hr);
}

// Writes the store after a change that holds in this session whether the
// store takes it or not; where it cannot, the line fails, and `holds` says
// what the session keeps and what its end writes.
std::string KeptInStore(SessionState& state, const std::string& what, const std::string& name,
                        const std::string& holds) {
  state.users_changed = true;
  const StoreWrite write = WriteStore();
  if (SUCCEEDED(write.hr)) return {};
  state.change_holds = true;
  if (write.hr == KV_E_USER_NOT_IN_STORE)
    return what + ", but the users store \"" + write.path + "\" no longer holds " + name +
           " (another session removed or renamed him): the change is not kept; only `user add` brings him back";
  return NotWritten(what + ", but the users store \"" + write.path + "\" could not be written", write) + "; " + holds;
}

// A value a user's properties dialog takes, checked as it checks it (a name
// of ASCII letters and digits; a password the code page of remote
// connections holds), then set.
std::string SetChecked(IPropertyObject* user, int32_t id, const std::string& text, HRESULT* refused = nullptr) {
  const TStoredBinValue value = TStoredBinValue::Text(text.c_str());
  HRESULT hr = id == kRemoteFullName ? S_OK : user->IsValidValue(id, value, 0);
  if (SUCCEEDED(hr) && hr != S_OK) hr = E_INVALIDARG;
  if (SUCCEEDED(hr)) hr = user->set_Value(id, value, 0, 1, nullptr);
  if (refused != nullptr) *refused = hr;
  if (SUCCEEDED(hr)) return {};
  const std::string what = id == kRemoteName       ? "the name '" + text + "'"
                           : id == kRemotePassword ? std::string("the password")
                                                   : "the value '" + text + "'";
  return Refused("the user refused " + what, hr);
}

// A name that is taken, said as the office knows what holds it: the users
// dialog's code for it says nothing a user can act on. Users and groups
// share one name space.
std::string NameTaken(SessionState& state, const std::string& name) {
  if (Named(state.root, CLSID_RemoteUser, name)) return name + " is a user already";
  if (Named(state.root, CLSID_RemoteUsersGroup, name))
    return name + " is a group already (users and groups share their names)";
  return {};
}

std::string UserAdd(SessionState& state, const std::vector<std::string>& args) {
  ComPtr<IPropertyObject> user;
  HRESULT hr = KVCoGetNewObj(CLSID_RemoteUser, state.root, &user);
  if (FAILED(hr) || !user) return Failed("no remote user could be made", hr);
  const int32_t ids[] = {kRemoteName, kRemotePassword, kRemoteFullName};
  for (size_t i = 0; i < args.size(); ++i) {
    HRESULT refused = S_OK;
    if (std::string why = SetChecked(user.Get(), ids[i], args[i], &refused); !why.empty()) {
      user->DestroyObject(0, nullptr);
      if (std::string taken = refused == KV_E_NAME_IN_USE ? NameTaken(state, args[i]) : ""; !taken.empty())
        return taken;
      return why;
    }
  }
  ComPtr<IPropertyObjectSet> users;
  if (FAILED(hr = KVCoGetClassCollection(CLSID_RemoteUser, state.root, &users)) || !users ||
      FAILED(hr = users->insert(user.Get(), 1, nullptr, -1))) {
    user->DestroyObject(0, nullptr);
    return Failed("the user " + args[0] + " was not added", hr);
  }
  // A user the store no longer holds is another one (the log names him):
  // this one was written.
  state.users_changed = true;
  const StoreWrite write = WriteStore();
  if (SUCCEEDED(write.hr) || write.hr == KV_E_USER_NOT_IN_STORE) return {};
  // An account that is in no store would be served by this session alone
  // and then written by its end, whatever the line said: it goes again.
  users->erase(user.Get(), 1, nullptr);
  user->DestroyObject(0, nullptr);
  return NotWritten("the user " + args[0] + " was not added: the users store \"" + write.path + "\" could not be written",
                    write);
}

// As the users dialog removes a user who is in no group but this one: he
// leaves his groups, the job's rights that name him are deleted (the host
// deletes them, as the dialog's "<<" does), and he leaves the users. A
// right that names him but refers to nobody (the job was loaded while the
// store held no user of his name) goes too: it would let the next account
// of his name in. A server that runs ends his dialogs; his grants in other
// jobs keep his name. The session writes the job's rights as they are
// changed (session_job_rights.h).
std::string UserRemove(SessionState& state, const std::vector<std::string>& args) {
  const std::string& name = args[0];
  ComPtr<IPropertyObject> user = Named(state.root, CLSID_RemoteUser, name);
  if (!user) return "no remote user is named " + name;
  HRESULT hr = S_OK;
  ComPtr<IPropertyObjectSet> groups;
  if (SUCCEEDED(user->get_Members(kRemoteMembership, nullptr, &groups)) && groups)
    for (const ComPtr<IPropertyObject>& group : Members(groups.Get()))
      if (FAILED(hr = groups->erase(group.Get(), 1, nullptr)))
        return Failed("the user " + name + " did not leave his groups", hr);
  ComPtr<IPropertyObjectSet> rights, chosen;
  if (FAILED(hr = KVCoCreatePropertyObjectSet(nullptr, &chosen))) return Failed("no set could be made", hr);
  if (SUCCEEDED(state.job->get_Members(kRemoteFolder, &CLSID_RemoteUsersRights, &rights)) && rights)
    for (const ComPtr<IPropertyObject>& right : Members(rights.Get())) {
      ComPtr<IPropertyObject> subject;
      right->get_Object(kRemoteObject, &subject, 0);
      if (subject.Get() == user.Get() || (!subject && TextOf(right.Get(), kRemoteName) == name))
        chosen->insert(right.Get(), 0, nullptr, -1);
    }
  if (chosen->count() > 0 && FAILED(hr = KVCoDeleteObjects(chosen.Get(), state.environment, true)))
    return Failed("the job's rights of " + name + " were not deleted", hr);
  ComPtr<IPropertyObjectSet> users;
  if (FAILED(hr = KVCoGetClassCollection(CLSID_RemoteUser, state.root, &users)) || !users ||
      FAILED(hr = users->erase(user.Get(), 1, nullptr)))
    return Failed("the user " + name + " was not removed", hr);
  // Undone, the removal would let him in again: it holds, and the end
  // tries the store again.
  return KeptInStore(state, "the user " + name + " was removed", name,
                     "he is removed in this session all the same (his dialogs ended, his rights in the job deleted), "
                     "and the session's end writes the store without him, or where it cannot, keeps his removal "
                     "beside the store for the next start, or names it lost");
}

// As the user's properties dialog sets a new password: a server that runs
// checks the next login against it.
std::string UserPassword(SessionState& state, const std::vector<std::string>& args) {
  const std::string& name = args[0];
  ComPtr<IPropertyObject> user = Named(state.root, CLSID_RemoteUser, name);
  if (!user) return "no remote user is named " + name;
  if (std::string why = SetChecked(user.Get(), kRemotePassword, args[1]); !why.empty()) return why;
  // Undone, the change would let the old password in again: it holds, and
  // the end tries the store again.
  return KeptInStore(state, "the password of " + name + " was changed", name,
                     "the new one holds in this session all the same (his dialogs ended), and the session's end "
                     "writes it to the store, or where it cannot, keeps it beside the store for the next start, or "
                     "names it lost");
}

std::string User(SessionState& state, const ScriptLine& line) {
  const std::string& verb = line.args[0];
  const std::vector<std::string> rest(line.args.begin() + 1, line.args.end());
  if (verb == "add" && rest.size() >= 2 && rest.size() <= 3) return UserAdd(state, rest);
  if (verb == "remove" && rest.size() == 1) return UserRemove(state, rest);
  if (verb == "password" && rest.size() == 2) return UserPassword(state, rest);
  return std::string("usage: user ") + kUserUsage;
}

// A right of the job for the user or group of that name, as the remote
// users dialog's ">>" gives one. The session writes it to the job's file at
// once where it can (session_job_rights.h).
std::string Grant(SessionState& state, const ScriptLine& line) {
  const std::string& name = line.args[0];
  ComPtr<IPropertyObject> subject = Named(state.root, CLSID_RemoteUser, name);
  if (!subject) subject = Named(state.root, CLSID_RemoteUsersGroup, name);
  if (!subject) return "no remote user or group is named " + name;
  ComPtr<IPropertyObject> right;
  HRESULT hr = KVCoGetNewObj(CLSID_RemoteUsersRights, state.root, &right);
  if (FAILED(hr) || !right) return Failed("no right could be made", hr);
  right->set_Value(kRemoteName, TStoredBinValue::Text(name.c_str()), 0, 0, nullptr);
  if (FAILED(hr = right->set_Object(kRemoteObject, subject.Get(), 0, nullptr, -1)) ||
      FAILED(hr = right->set_Object(kRemoteFolder, state.job, 1, nullptr, -1))) {
    right->DestroyObject(0, nullptr);
    return Failed("the job took no right for " + name, hr);
  }
  return {};
}

// Whether the client command is offered on an empty selection now, as its
// menu item is: S_OK when it is.
HRESULT ClientCommandOffered(SessionState& state, int32_t sub_id) {
  ComPtr<IPropertyObjectSet> nothing;
  HRESULT hr = KVCoCreatePropertyObjectSet(nullptr, &nothing);
  if (FAILED(hr)) return hr;
  return KVCoCanExecCommand(state.environment, CLSID_RemoteClientEngine, nothing.Get(), sub_id, 0);
}

// Runs the client command on an empty selection, as its menu item does (a
// menu item is there only while the command is offered).
HRESULT RunClientCommand(SessionState& state, int32_t sub_id) {
  HRESULT hr = ClientCommandOffered(state, sub_id);
  if (hr != S_OK) return hr;
  ComPtr<IPropertyObjectSet> nothing;
  if (FAILED(hr = KVCoCreatePropertyObjectSet(nullptr, &nothing))) return hr;
  return KVCoExecCommand(state.environment, CLSID_RemoteClientEngine, nothing.Get(), sub_id, 0, nullptr, nullptr,
                         nullptr, false);
}

// Why "RemoteClient" is not offered now, as the client's menu shows it: a
// connection that holds is ended by "Disconnect RemoteClient" first; a
// login under way is answered (or times out) first.
std::string WhyNoConnect(SessionState& state, HRESULT offered) {
  if (ClientCommandOffered(state, kSubDisconnect) == S_OK)
    return "the client is connected already (a `disconnect` line ends its connection first)";
  if (offered == S_FALSE)
    return "the client is connecting already: its login is not yet answered (its log says how it ends)";
  return Failed("the job has no remote client", offered);
}

// "RemoteClient", its options dialog answered with the values given. A
// server on a port of its own is named HOST:PORT: the port goes to the
// client's connection, the dialog gets the host. A client whose connection
// the server ended (a removal, the server's stop) connects again.
std::string Connect(SessionState& state, const ScriptLine& line) {
  std::string host = line.args[0];
  const size_t colon = host.rfind(':');
  uint16_t port = 0;
  if (colon != std::string::npos && host.find(']') == std::string::npos) {
    if (!ParsePort(host.substr(colon + 1), &port) || port == 0) return "not a server port: '" + host + "'";
    host.resize(colon);
  }
  // Asked before any answer is given: answers no dialog takes would be
  // taken by the next one that asks.
  if (const HRESULT offered = ClientCommandOffered(state, kSubConnect); offered != S_OK)
    return WhyNoConnect(state, offered);
  if (port != 0)
    if (const HRESULT hr = SetRemoteClientServerPort(state.environment, port); FAILED(hr))
      return Failed("the job has no remote client", hr);
  const std::pair<const char*, std::string> fields[] = {
      {"Server", host}, {"Job", line.args[1]}, {"User", line.args[2]}, {"Password", line.args[3]}};
  const size_t asked = kvui::PromptTranscript().size();
  for (const auto& [name, value] : fields) kvui::AddScriptedAnswer({"Options", std::nullopt, name + ("=" + value)});
  kvui::AddScriptedAnswer({"Options", std::nullopt, "OK"});
  const HRESULT hr = RunClientCommand(state, kSubConnect);
  if (hr != S_OK) return Failed("RemoteClient did not run", hr);
  if (kvui::PromptTranscript().size() == asked) return "RemoteClient asked for no options";
  return {};
}

std::string Disconnect(SessionState& state, const ScriptLine&) {
  const HRESULT hr = RunClientCommand(state, kSubDisconnect);
  return hr == S_OK ? std::string() : Failed("Disconnect RemoteClient cannot run now (not connected?)", hr);
}

std::string ExpectPresence(SessionState& state, const ScriptLine& line, bool online) {
  const std::optional<double> timeout = TimeoutArg(line, 1);
  if (!timeout) return "not a timeout in seconds: '" + line.args[1] + "'";
  const std::string& name = line.args[0];
  const bool held = PumpUntil(*timeout, [&] {
    ComPtr<IPropertyObject> user = Named(state.root, CLSID_MsgUser, name);
    const bool is_online = user && UnsignedOf(user.Get(), kMsgUserStatus) == kMsgUserOnline;
    return is_online == online;
  });
  if (held) return {};
  return name + (online ? " is not online" : " is still online");
}

// Whether a message of the history or the chat fits.
using MessageTest = std::function<bool(IPropertyObject*)>;

std::string ExpectMessage(SessionState& state, const ScriptLine& line, const MessageTest& fits,
                          const std::string& missing) {
  const std::optional<double> timeout = TimeoutArg(line, 2);
  if (!timeout) return "not a timeout in seconds: '" + line.args[2] + "'";
  const bool held = PumpUntil(*timeout, [&] {
    for (const ComPtr<IPropertyObject>& message : Collection(state.root, CLSID_MsgUser_Message))
      if (fits(message.Get())) return true;
    return false;
  });
  return held ? std::string() : missing;
}

// A message that came in: to this station (incoming) or, on a server, one
// it relays (transit).
std::string ExpectArrived(SessionState& state, const ScriptLine& line) {
  const std::string& from = line.args[0];
  const std::string& text = line.args[1];
  return ExpectMessage(
      state, line,
      [&](IPropertyObject* message) {
        return UnsignedOf(message, kMessageDirection) != kMessageOutgoing &&
               TextOf(message, kMessageUserFrom) == from && TextOf(message, kMessageText) == text;
      },
      "no message \"" + text + "\" came from " + from);
}

// A message this station wrote or relayed to TO that the addressee's side
// acknowledged (its Sended flag).
std::string ExpectSent(SessionState& state, const ScriptLine& line) {
  const std::string& to = line.args[0];
  const std::string& text = line.args[1];
  return ExpectMessage(
      state, line,
      [&](IPropertyObject* message) {
        return UnsignedOf(message, kMessageDirection) != kMessageIncoming && TextOf(message, kMessageUserTo) == to &&
               TextOf(message, kMessageText) == text && UnsignedOf(message, kMessageSended) == 1;
      },
      "no message \"" + text + "\" to " + to + " is marked sent");
}

// A message this station wrote to TO with that text, under FROM as its
// sender.
std::string ExpectWritten(SessionState& state, const ScriptLine& line) {
  const std::string& from = line.args[0];
  const std::string& to = line.args[1];
  const std::string& text = line.args[2];
  ScriptLine timed = line;
  timed.args.erase(timed.args.begin());
  std::string senders;
  const std::string missing = ExpectMessage(
      state, timed,
      [&](IPropertyObject* message) {
        if (UnsignedOf(message, kMessageDirection) != kMessageOutgoing || TextOf(message, kMessageUserTo) != to ||
            TextOf(message, kMessageText) != text)
          return false;
        if (TextOf(message, kMessageUserFrom) == from) return true;
        senders = TextOf(message, kMessageUserFrom);
        return false;
      },
      "no message \"" + text + "\" to " + to + " was written as " + from);
  return missing.empty() || senders.empty() ? missing : missing + " (it was written as " + senders + ")";
}

// How much of a stop's grace the end keeps to keep the changes beside the
// store and end, once it gave up waiting for the store's lock: a kept file
// is a few hundred bytes, written and synced.
constexpr int kKeepReserveMs = 1500;

}  // namespace

void EndRemoteUsers(SessionState& state) {
  if (!state.users_changed) return;
  std::vector<std::string> words;
  SaveOrKeepRemoteUsersStore(&words, [](uint32_t ms) {
    if (!StopRequested()) {
      // The server serves while the end waits, as while a line's write does.
      PumpUntil(ms / 1000.0, [] { return false; });
      if (!StopRequested()) return true;
    }
    if (StopGraceLeftMs() <= kKeepReserveMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
  });
  for (const std::string& line : words) Warn(*state.err, line);
  state.err->flush();
}

std::vector<LineKind> RemoteSessionLines() {
  return {
      {{"server", 1, 1, false, "on|off"}, Server},
      {{"user", 2, 4, false, kUserUsage}, User},
      {{"grant", 1, 1, false, "NAME"}, Grant},
      {{"connect", 4, 4, false, "SERVER[:PORT] JOB USER PASSWORD"}, Connect},
      {{"disconnect", 0, 0, false, ""}, Disconnect},
      {{"expect-online", 1, 2, false, "USER [TIMEOUT]"},
       [](SessionState& s, const ScriptLine& l) { return ExpectPresence(s, l, true); }},
      {{"expect-offline", 1, 2, false, "USER [TIMEOUT]"},
       [](SessionState& s, const ScriptLine& l) { return ExpectPresence(s, l, false); }},
      {{"expect-message", 2, 3, false, "FROM TEXT [TIMEOUT]"}, ExpectArrived},
      {{"expect-sent", 2, 3, false, "TO TEXT [TIMEOUT]"}, ExpectSent},
      {{"expect-written", 3, 4, false, "FROM TO TEXT [TIMEOUT]"}, ExpectWritten},
  };
}

}  // namespace kvhost
