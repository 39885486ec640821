/*
 * Every text send appends to a public vector and returns the next serial, and the test reads those
 * vectors afterwards to see what was sent. The test steers the answers through plain fields: room
 * for the space a message has, went for which serials count as sent. The remaining overrides
 * return empty or zero values and keep no state. Only the reference count is atomic, so sends and
 * reads of the vectors must not overlap across threads.
 */
#pragma once
// A dialog that only counts its references and records what the connection
// sends through it, so the bridge and the queues are judged without a
// network.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "transport/message/sip_message.h"
#include "transport/terminal/sip_terminal.h"

namespace TSIP::testing {

class FakeDialog final : public ISIPDialog {
 public:
  explicit FakeDialog(std::string remoteUser) : remoteUser_(std::move(remoteUser)) {}
  // The label of the dialog's lines: its peer's From, as the peer wrote it.
  std::string remoteAddress = "<sip:bob@10.0.0.2>";
  // Fails without writing to the out pointer, so a caller must check the result before using it.
  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // owned by the test

  int SendText(const char* text, const char* sender) override {
    // The pair puts the name first, the reverse of the parameter order here.
    texts.emplace_back(sender, text);
    return ++serial;
  }
  int SendTextTo(const char* recipient, const char* text) override {
    texts.emplace_back(recipient, text);
    return ++serial;
  }
  int SendUnicodeText(const std::string& utf16, const char* sender, const char* recipient) override {
    // The recipient labels the entry only when sender is null, so one of the two must be non-null.
    unicodeTexts.emplace_back(sender != nullptr ? sender : recipient, utf16);
    return ++serial;
  }
  int SendRelayedText(const std::string& body, const char* subtype, const char* sender,
                      const std::string& relayId) override {
    // The null check comes first because a std::string must not be built from a null pointer. A
    // null or other subtype lands in texts.
    if (subtype != nullptr && std::string(subtype) == "unicode") unicodeTexts.emplace_back(sender, body);
    else texts.emplace_back(sender, body);
    relayIds.push_back(relayId);
    return ++serial;
  }
  int MessageRoom(const char*, const char*, const char*) override { return room; }
  // With went set to 101, the first send (serial 101) counts as gone and the second (102) does
  // not.
  bool RequestWent(int sent) override { return sent <= went; }
  int SendUserList(const TSIPUserEntry* entries, int count) override {
    // Copies the range, so the caller's array may go away afterwards; a count of 0 still records
    // an empty list. No serial is used up.
    userLists.emplace_back(entries, entries + count);
    return 1;
  }
  std::string GetRemoteUser() override { return remoteUser_; }
  const char* GetRemoteAddress() override { return remoteAddress.c_str(); }

  void Bye() override {}
  const char* GetLocalAddress() override { return ""; }
  std::string GetLocalUser() override { return {}; }
  std::string GetRemoteHost() override { return {}; }
  std::string GetLocalHost() override { return {}; }
  std::string GetLocalTag() override { return {}; }
  std::string GetRemoteTag() override { return {}; }
  std::string GetPassword() override { return {}; }
  ISIPTerminal* GetTerminal() override { return nullptr; }
  void SetEventSink(ISIPTerminalNotify*) override {}
  ISIPTerminalNotify* GetEventSink() override { return nullptr; }
  void SetUserObject(IUnknown*) override {}
  IUnknown* GetUserObject() override { return nullptr; }
  void SetValue1(uint32_t) override {}
  uint32_t GetValue1() override { return 0; }
  void SetValue2(uint32_t) override {}
  uint32_t GetValue2() override { return 0; }
  TSIPFileListInfo GetFileListInfo() override { return {}; }
  void SetFileListInfo(const TSIPFileListInfo&) override {}
  ISIPFileTransfer* SendFile(const char*, const char*, const char*, int) override { return nullptr; }
  int SendFileList(const TSIPFileListInfo&) override { return 0; }
  int SendReadyToReceive() override { return 0; }
  int SendNotify(const char*) override { return 0; }
  void SetSignal() override {}
  void ResetSignal() override {}
  uint32_t WaitSignal(uint32_t) override { return 0; }

  // Starts at 1 for the test's own reference, so balanced AddRef and Release calls bring it back
  // to 1.
  std::atomic<ULONG> refs{1};
  int serial = 100;
  int room = static_cast<int>(kMaxSentDatagram) - 400;
  std::vector<std::pair<std::string, std::string>> texts;  // (sender or recipient, text)
  std::vector<std::pair<std::string, std::string>> unicodeTexts;  // (sender or recipient, UTF-16)
  std::vector<std::vector<TSIPUserEntry>> userLists;
  // Relays of both kinds share this list, so an index here need not match one in texts or
  // unicodeTexts.
  std::vector<std::string> relayIds;  // of each relay, in order
  int went = 1 << 30;  // every request up to this serial went

 private:
  std::string remoteUser_;
};

}  // namespace TSIP::testing
