#include "collaboration/messages/history_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/com/win32_errors.h"
#include "platform/xml/file_append.h"
#include "platform/xml/file_replace.h"

namespace {

constexpr char kMagic[8] = {'K', 'V', 'C', 'H', 'A', 'T', 'J', '1'};
constexpr char kStoreExtension[] = ".yff";
constexpr char kJournalExtension[] = ".journal";
// A record is one message at most, whose texts came in one datagram: a
// length beyond this is no record but the rest of one cut by a kill.
constexpr uint32_t kMostRecordBytes = 1u << 20;
constexpr uint64_t kJournalKeyBit = uint64_t{1} << 62;

enum RecordType : char {
  kBeginning = 'B',
  kMessage = 'M',
  kSent = 'S',
  kWithdrawn = 'W',
  kFold = 'F',
};

constexpr uint64_t kFnvOffset64 = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime64 = 0x100000001b3ull;
constexpr uint32_t kFnvOffset32 = 0x811c9dc5u;
constexpr uint32_t kFnvPrime32 = 0x01000193u;

uint64_t Fnv64(uint64_t hash, const std::string& bytes) {
  for (unsigned char c : bytes) hash = (hash ^ c) * kFnvPrime64;
  return hash;
}

uint32_t RecordCheck(const std::string& payload) {
  uint32_t hash = kFnvOffset32;
  for (unsigned char c : payload) hash = (hash ^ c) * kFnvPrime32;
  return hash;
}

void PutWord(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, const std::string& text) {
  PutWord(out, text.size(), 4);
  out += text;
}

// Every value the store keeps of a message.
std::string FieldBytes(const MessageFields& f) {
  std::string out;
  PutWord(out, f.direction, 4);
  PutWord(out, f.readed ? 1 : 0, 1);
  PutWord(out, f.sended ? 1 : 0, 1);
  PutWord(out, f.time.Seconds(), 4);
  PutText(out, f.from);
  PutText(out, f.to);
  PutText(out, f.text);
  return out;
}

std::string Record(const std::string& payload) {
  std::string out;
  PutWord(out, payload.size(), 4);
  PutWord(out, RecordCheck(payload), 4);
  return out + payload;
}

std::string FingerprintPayload(char type, const THistoryFingerprint& print) {
  std::string payload(1, type);
  PutWord(payload, print.count, 8);
  PutWord(payload, print.hash, 8);
  return payload;
}

std::string SerialPayload(char type, uint64_t serial) {
  std::string payload(1, type);
  PutWord(payload, serial, 8);
  return payload;
}

// Reads a record's payload; false at anything that is not what was written.
class TPayloadReader {
 public:
  explicit TPayloadReader(const std::string& bytes) : bytes_(bytes) {}
  bool Word(int size, uint64_t* value) {
    if (bytes_.size() - at_ < static_cast<size_t>(size)) return false;
    *value = 0;
    for (int i = 0; i < size; ++i) *value |= uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
    at_ += static_cast<size_t>(size);
    return true;
  }
  bool Text(std::string* text) {
    uint64_t size = 0;
    if (!Word(4, &size) || bytes_.size() - at_ < size) return false;
    text->assign(bytes_, at_, size);
    at_ += size;
    return true;
  }
  bool Fingerprint(THistoryFingerprint* print) { return Word(8, &print->count) && Word(8, &print->hash); }
  bool Fields(MessageFields* f) {
    uint64_t direction = 0, readed = 0, sended = 0, time = 0;
    if (!Word(4, &direction) || !Word(1, &readed) || !Word(1, &sended) || !Word(4, &time)) return false;
    if (!Text(&f->from) || !Text(&f->to) || !Text(&f->text)) return false;
    f->direction = static_cast<uint32_t>(direction);
    f->readed = readed != 0;
    f->sended = sended != 0;
    f->time = TGPSTime(static_cast<uint32_t>(time));
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 1;  // past the type
};

HRESULT ReadWholeFile(const YString& path, std::string* bytes, std::string* reason) {
  // Only a regular file is read: a FIFO would hold the reader.
  const kv::xml::TReplacedFile found = kv::xml::FindReplacedFile(path);
  if (found.kind == kv::xml::ReplacedKind::kNothing) return S_FALSE;
  if (!found.ok()) {
    *reason = found.reason;
    return kv::xml::ResultOfErrno(found.error);
  }
  const int fd = ::open(found.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return errno == ENOENT ? S_FALSE : kv::xml::ResultOfErrno(errno);
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      *reason = std::strerror(error);
      return kv::xml::ResultOfErrno(error);
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return S_OK;
}

}  // namespace

THistoryFingerprint EmptyHistoryFingerprint() { return {0, kFnvOffset64}; }

THistoryFingerprint FingerprintOfHistory(IPropertyObjectSet* history, uint32_t first) {
  THistoryFingerprint print = EmptyHistoryFingerprint();
  if (history == nullptr) return print;
  for (uint32_t i = first, n = history->count(); i < n; ++i) {
    ComPtr<IPropertyObject> message;
    if (history->get_at(i, &message) != S_OK || !message) continue;
    print.hash = Fnv64(print.hash, FieldBytes(ReadMessage(message.Get())));
    ++print.count;
  }
  return print;
}

uint64_t StoredMessageKey(uint64_t place) { return place + 1; }
uint64_t JournalMessageKey(uint64_t serial) { return kJournalKeyBit | serial; }
bool IsJournalMessageKey(uint64_t key) { return (key & kJournalKeyBit) != 0; }
uint64_t PlaceOfStoredMessageKey(uint64_t key) { return key - 1; }
uint64_t SerialOfJournalMessageKey(uint64_t key) { return key & ~kJournalKeyBit; }

YString GetHistoryJournalPath(const YString& history_path) {
  const size_t n = sizeof kStoreExtension - 1;
  const bool store_named = history_path.size() > n && history_path.compare(history_path.size() - n, n, kStoreExtension) == 0;
  return (store_named ? history_path.substr(0, history_path.size() - n) : history_path) + kJournalExtension;
}

std::string JournalBeginning(const THistoryFingerprint& store) {
  return std::string(kMagic, sizeof kMagic) + Record(FingerprintPayload(kBeginning, store));
}

std::string JournalMessageRecord(uint64_t serial, const MessageFields& fields) {
  return Record(SerialPayload(kMessage, serial) + FieldBytes(fields));
}

std::string JournalSentRecord(uint64_t key) { return Record(SerialPayload(kSent, key)); }
std::string JournalWithdrawnRecord(uint64_t serial) { return Record(SerialPayload(kWithdrawn, serial)); }
std::string JournalFoldRecord(const THistoryFingerprint& folded) { return Record(FingerprintPayload(kFold, folded)); }

HRESULT ReadHistoryJournal(const YString& path, THistoryJournal* journal, std::string* reason) {
  *journal = THistoryJournal{};
  std::string bytes, why;
  const HRESULT read = ReadWholeFile(path, &bytes, &why);
  if (reason != nullptr) *reason = why;
  if (read != S_OK) return read;
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return kNotAHistoryJournal;
  std::map<uint64_t, size_t> by_serial;  // serial -> place in messages
  std::vector<bool> withdrawn;
  size_t at = sizeof kMagic;
  bool begun = false;
  for (;;) {
    journal->wholeBytes = at;
    if (at == bytes.size()) break;
    journal->cutShort = true;
    if (bytes.size() - at < 8) break;
    uint64_t size = 0, check = 0;
    for (int i = 0; i < 4; ++i) size |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    for (int i = 0; i < 4; ++i) check |= uint64_t{static_cast<unsigned char>(bytes[at + 4 + i])} << (8 * i);
    if (size == 0 || size > kMostRecordBytes || bytes.size() - at - 8 < size) break;
    const std::string payload = bytes.substr(at + 8, size);
    if (RecordCheck(payload) != check) break;
    TPayloadReader reader(payload);
    const char type = payload[0];
    bool good = false;
    if (!begun) {
      good = type == kBeginning && reader.Fingerprint(&journal->store) && reader.AtEnd();
      begun = good;
    } else if (type == kMessage) {
      TJournalMessage message;
      good = reader.Word(8, &message.serial) && reader.Fields(&message.fields) && reader.AtEnd() &&
             message.serial > journal->lastSerial;
      if (good) {
        journal->lastSerial = message.serial;
        by_serial[message.serial] = journal->messages.size();
        journal->messages.push_back(std::move(message));
        withdrawn.push_back(false);
      }
    } else if (type == kSent || type == kWithdrawn) {
      uint64_t value = 0;
      good = reader.Word(8, &value) && reader.AtEnd();
      if (good && type == kWithdrawn) {
        if (auto it = by_serial.find(value); it != by_serial.end()) withdrawn[it->second] = true;
      } else if (good && IsJournalMessageKey(value)) {
        if (auto it = by_serial.find(SerialOfJournalMessageKey(value)); it != by_serial.end())
          journal->messages[it->second].fields.sended = true;
      } else if (good) {
        journal->sentStoredPlaces.push_back(PlaceOfStoredMessageKey(value));
      }
    } else if (type == kFold) {
      THistoryFingerprint folded;
      good = reader.Fingerprint(&folded) && reader.AtEnd();
      if (good) journal->folded = folded;
    }
    if (!good) break;
    at += 8 + size;
    journal->cutShort = false;
  }
  if (!begun) return kNotAHistoryJournal;
  std::vector<TJournalMessage> kept;
  for (size_t i = 0; i < journal->messages.size(); ++i)
    if (!withdrawn[i]) kept.push_back(std::move(journal->messages[i]));
  journal->messages = std::move(kept);
  return S_OK;
}

HRESULT WriteHistoryJournal(const YString& path, const THistoryFingerprint& store,
                            const std::vector<TJournalMessage>& messages, const std::vector<uint64_t>& sent_stored,
                            std::string* reason) {
  size_t message = 0, mark = 0;
  return WriteHistoryJournal(
      path, store,
      [&](std::string* record) {
        if (message < messages.size()) {
          *record = JournalMessageRecord(messages[message].serial, messages[message].fields);
          ++message;
        } else if (mark < sent_stored.size()) {
          *record = JournalSentRecord(StoredMessageKey(sent_stored[mark++]));
        } else {
          return false;
        }
        return true;
      },
      reason);
}

HRESULT WriteHistoryJournal(const YString& path, const THistoryFingerprint& store,
                            const std::function<bool(std::string* record)>& next, std::string* reason) {
  kv::xml::TFileReplacement replacement;
  kv::xml::TReplaceOptions options;
  options.mode = 0600;  // the chat is its owner's alone, as the store is
  HRESULT hr = replacement.Open(path, options);
  if (SUCCEEDED(hr)) {
    // Written in pieces of some size: a record at a time would be a system
    // call each.
    std::string bytes = JournalBeginning(store), record;
    while (next(&record)) {
      bytes += record;
      if (bytes.size() >= (1u << 16) && replacement.Write(bytes.data(), bytes.size())) bytes.clear();
      if (FAILED(replacement.WriteResult())) break;
    }
    replacement.Write(bytes.data(), bytes.size());
    hr = replacement.Commit();
  }
  if (FAILED(hr)) {
    if (reason != nullptr) *reason = replacement.Reason();
    return hr;
  }
  // The new name lasts only once the folder's entry is on disk.
  if (const int synced = kv::xml::SyncFolderOf(path); synced != 0) {
    if (reason != nullptr) *reason = std::strerror(synced);
    return kv::xml::ResultOfErrno(synced);
  }
  return S_OK;
}
