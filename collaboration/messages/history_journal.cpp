#include "collaboration/messages/history_journal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/com/win32_errors.h"
#include "platform/process/test_seams.h"
#include "platform/xml/file_append.h"
#include "platform/xml/file_replace.h"

namespace {

constexpr char kMagic[8] = {'K', 'V', 'C', 'H', 'A', 'T', 'J', '1'};
constexpr char kStoreExtension[] = ".yff";
constexpr char kJournalExtension[] = ".journal";
// A journal put aside: NAME.damaged, then NAME.damaged-2 and on.
constexpr char kAsideExtension[] = ".damaged";
constexpr int kMostAsideNames = 1000;
// Past them, a name with the time and a counter: no earlier start took it.
constexpr int kMostStampedNames = 1000;
// A record is one message at most, whose texts came in one datagram: a
// length beyond this is no record but the rest of one cut by a kill.
constexpr uint32_t kMostRecordBytes = 1u << 20;
constexpr uint64_t kJournalKeyBit = uint64_t{1} << 62;

enum RecordType : char {
  kBeginning = 'B',
  kMessage = 'M',
  kSent = 'S',
  kWithdrawn = 'W',
  kSetAside = 'A',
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

uint32_t RecordCheck(const char* payload, size_t size) {
  uint32_t hash = kFnvOffset32;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(payload[i])) * kFnvPrime32;
  return hash;
}

uint32_t RecordCheck(const std::string& payload) { return RecordCheck(payload.data(), payload.size()); }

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

// The least a message's payload holds: its type, serial, direction, flags,
// time and the lengths of its three texts.
constexpr size_t kLeastMessagePayload = 1 + 8 + 4 + 1 + 1 + 4 + 3 * 4;
// A fingerprint's payload (a beginning, a fold) and a serial's (a mark, a
// withdrawal).
constexpr size_t kFingerprintPayload = 1 + 8 + 8;
constexpr size_t kSerialPayload = 1 + 8;
// A mark of a message set aside: a serial's and the length of its words.
constexpr size_t kLeastSetAsidePayload = kSerialPayload + 4;

uint64_t WordAt(const std::string& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

// What a payload's own words say of its length: by its type, a message's by
// the length words of its three texts and a set-aside mark's by that of its
// words. 0 when the bytes there
// are no payload the journal writes; kCutShort when the file ends before
// the words that give it. The length may run past the file's end.
constexpr size_t kCutShort = SIZE_MAX;

size_t OwnWordsLength(const std::string& bytes, size_t at) {
  if (at >= bytes.size()) return kCutShort;
  size_t size = 0;
  switch (bytes[at]) {
    case kBeginning:
    case kFold:
      size = kFingerprintPayload;
      break;
    case kSent:
    case kWithdrawn:
      size = kSerialPayload;
      break;
    case kMessage:
    case kSetAside: {
      // Up to its texts: a message's three, a set-aside mark's words.
      size = bytes[at] == kMessage ? kLeastMessagePayload - 3 * 4 : kSerialPayload;
      const int texts = bytes[at] == kMessage ? 3 : 1;
      for (int text = 0; text < texts; ++text) {
        if (bytes.size() - at < size + 4) return kCutShort;
        const uint64_t length = WordAt(bytes, at + size, 4);
        size += 4;
        if (length > kMostRecordBytes - size) return 0;
        size += static_cast<size_t>(length);
      }
      break;
    }
    default:
      return 0;
  }
  return size <= kMostRecordBytes ? size : 0;
}

// The length of the payload at `at` as its own words give it; 0 when the
// bytes there are no payload the journal writes, or run past the file's
// end.
size_t OwnPayloadLength(const std::string& bytes, size_t at) {
  const size_t size = OwnWordsLength(bytes, at);
  return size != kCutShort && bytes.size() - at >= size ? size : 0;
}

// The length of the whole record that checks at `at`, its frame included;
// 0 when none begins there.
size_t WholeRecordAt(const std::string& bytes, size_t at) {
  if (bytes.size() - at < 8 + 1) return 0;
  const uint64_t size = WordAt(bytes, at, 4);
  if (size == 0 || size > kMostRecordBytes || bytes.size() - at - 8 < size) return 0;
  // A payload of a type and length the journal writes, before its check
  // word is computed: a search through damaged bytes mostly ends here.
  switch (bytes[at + 8]) {
    case kBeginning:
    case kFold:
      if (size != kFingerprintPayload) return 0;
      break;
    case kSent:
    case kWithdrawn:
      if (size != kSerialPayload) return 0;
      break;
    case kMessage:
      // Its three texts fill it, as the journal writes one.
      if (size < kLeastMessagePayload || OwnPayloadLength(bytes, at + 8) != size) return 0;
      break;
    case kSetAside:
      // Its words fill it, as the journal writes one.
      if (size < kLeastSetAsidePayload || OwnPayloadLength(bytes, at + 8) != size) return 0;
      break;
    default:
      return 0;
  }
  if (RecordCheck(bytes.data() + at + 8, size) != static_cast<uint32_t>(WordAt(bytes, at + 4, 4))) return 0;
  return 8 + size;
}

// Whether the bytes from `at` to the file's end are one record cut short,
// as a kill or a power cut leaves its last write: a frame cut short, or a
// length word that runs past the end and that the record's own words agree
// with. Where the file ends before its own words do, they cannot agree nor
// disagree (a text length that was hit may push them past the end): such a
// record is none, and what follows it is searched, which for a write cut
// so short is a name or two and no text.
bool TornAt(const std::string& bytes, size_t at) {
  const size_t left = bytes.size() - at;
  if (left < 8) return left > 0;
  const uint64_t size = WordAt(bytes, at, 4);
  if (size == 0 || size > kMostRecordBytes || size <= left - 8) return false;
  return OwnWordsLength(bytes, at + 8) == size;
}

// What a read makes of the bytes at `at`, where no whole record that checks
// begins.
struct TDamageAt {
  size_t mended = 0;  // a whole record whose length word alone was hit: its size, frame included
  size_t passed = 0;  // else how many bytes are passed over
};

// Where a read goes on after damage. Nothing but whole records is ever
// appended, so what lies at a damaged place is a record: damaged, or cut
// short by a kill or a power cut (or, where bytes were inserted, not even
// that), and the read goes on where whole records chain on from, up to
// the next place that does not chain (or the end), which is taken on its
// own in the same way: a second damaged record costs itself alone, never
// the records between. A text of an earlier build could hold NULs, so a
// text may hold bytes shaped as whole records: where a damaged record's
// own words (its type, a message's text lengths) or its length word say
// where it ends, the read goes on there, before any chain inside its text.
//
// The reader only moves forward, and each search for the next whole record
// starts past the last one found (the place it found is kept for a search
// that starts before it): a journal damaged in many places is read in one
// pass, as one damaged once.
class TDamageReading {
 public:
  explicit TDamageReading(const std::string& bytes) : bytes_(bytes) {}

  TDamageAt At(size_t at) {
    const size_t left = bytes_.size() - at;
    // A frame cut short: the end of a write a kill cut.
    if (left < 8) return {0, left};
    // The record's own words say how long it is and its check agrees: only
    // its length word was hit.
    const size_t own = OwnPayloadLength(bytes_, at + 8);
    if (own != 0 && RecordCheck(bytes_.data() + at + 8, own) == static_cast<uint32_t>(WordAt(bytes_, at + 4, 4)))
      return {8 + own, 0};
    // The last write, cut short: its length word and its own words agree
    // that it runs past the end. The texts a kill cut are never searched.
    if (TornAt(bytes_, at)) return {0, left};
    // Where the record ends by its length word, and by its own words; the
    // read goes on at either where a whole record (or the end) follows (the
    // later of the two if both do: a chain inside a record's text ends
    // where the record does).
    const uint64_t size = WordAt(bytes_, at, 4);
    const size_t by_length = size != 0 && size <= kMostRecordBytes && size <= left - 8 ? at + 8 + size : 0;
    const size_t by_words = own != 0 ? at + 8 + own : 0;
    const size_t chained = std::max(by_length != 0 && Chains(by_length) ? by_length : 0,
                                    by_words != 0 && Chains(by_words) ? by_words : 0);
    if (chained != 0) return {0, chained - at};
    // Neither does: the next record is damaged too, or this one's words
    // were hit. The next whole record after it is the place to go on from,
    // unless it lies inside the span the record's words give and its chain
    // ends at that span's end or before (records in a text): then the read
    // goes on at that end, which is taken on its own.
    const size_t end = by_words != 0 ? by_words : by_length;
    const size_t next = NextWholeAfter(at);
    if (end == 0) return {0, next - at};
    if (next >= end) return {0, end - at};
    size_t chain = next;
    while (chain < end) {
      const size_t whole = WholeRecordAt(bytes_, chain);
      if (whole == 0) break;
      chain += whole;
    }
    return {0, (chain > end ? next : end) - at};
  }

 private:
  // Whether the read may go on at `at`: the end, or a whole record. (A last
  // write cut short there is met when the read goes on there all the same.)
  bool Chains(size_t at) const { return at == bytes_.size() || WholeRecordAt(bytes_, at) != 0; }

  // The first offset after `at` where a whole record that checks begins;
  // the file's size when there is none.
  size_t NextWholeAfter(size_t at) {
    if (at >= searchedFrom_ && at < found_) return found_;
    size_t next = at + 1;
    while (next < bytes_.size() && WholeRecordAt(bytes_, next) == 0) ++next;
    searchedFrom_ = at;
    found_ = next;
    return next;
  }

  const std::string& bytes_;
  // The last search: from after searchedFrom_, none until found_.
  size_t searchedFrom_ = 0;
  size_t found_ = 0;
};

void PassOver(THistoryJournal* journal, uint64_t at, uint64_t bytes) {
  if (bytes == 0) return;
  if (!journal->passedOver.empty() && journal->passedOver.back().at + journal->passedOver.back().bytes == at)
    journal->passedOver.back().bytes += bytes;
  else
    journal->passedOver.push_back({at, bytes});
}

// What the records read so far make of a journal.
class TJournalReading {
 public:
  explicit TJournalReading(THistoryJournal* journal) : journal_(journal) {}

  // Takes a whole record's payload; false for one that is no record of
  // this journal there (a second beginning, a message out of order).
  bool Apply(const std::string& payload) {
    TPayloadReader reader(payload);
    const char type = payload[0];
    const bool first = !sawRecord_;
    sawRecord_ = true;
    if (type == kBeginning) {
      THistoryFingerprint store;
      if (!first || !reader.Fingerprint(&store) || !reader.AtEnd()) return false;
      journal_->store = store;
      return true;
    }
    if (type == kMessage) {
      TJournalMessage message;
      if (!reader.Word(8, &message.serial) || !reader.Fields(&message.fields) || !reader.AtEnd() ||
          message.serial <= journal_->lastSerial)
        return false;
      journal_->lastSerial = message.serial;
      bySerial_[message.serial] = journal_->messages.size();
      journal_->messages.push_back(std::move(message));
      withdrawn_.push_back(false);
      return true;
    }
    if (type == kSent || type == kWithdrawn) {
      uint64_t value = 0;
      if (!reader.Word(8, &value) || !reader.AtEnd()) return false;
      if (type == kWithdrawn) {
        if (auto it = bySerial_.find(value); it != bySerial_.end()) withdrawn_[it->second] = true;
      } else if (IsJournalMessageKey(value)) {
        if (auto it = bySerial_.find(SerialOfJournalMessageKey(value)); it != bySerial_.end())
          journal_->messages[it->second].fields.sended = true;
      } else if (journal_->store) {
        // A place in a store nobody can name is no mark of anything.
        journal_->sentStoredPlaces.push_back(PlaceOfStoredMessageKey(value));
      }
      return true;
    }
    if (type == kSetAside) {
      uint64_t key = 0;
      std::string why;
      if (!reader.Word(8, &key) || !reader.Text(&why) || !reader.AtEnd()) return false;
      if (IsJournalMessageKey(key)) {
        if (auto it = bySerial_.find(SerialOfJournalMessageKey(key)); it != bySerial_.end())
          journal_->messages[it->second].setAside = why;
      } else if (journal_->store) {
        journal_->setAsideStored.emplace_back(PlaceOfStoredMessageKey(key), why);
      }
      return true;
    }
    if (type == kFold) {
      THistoryFingerprint folded;
      if (!reader.Fingerprint(&folded) || !reader.AtEnd()) return false;
      journal_->folded = folded;
      return true;
    }
    return false;
  }

  // The messages withdrawn leave.
  void Finish() {
    std::vector<TJournalMessage> kept;
    for (size_t i = 0; i < journal_->messages.size(); ++i)
      if (!withdrawn_[i]) kept.push_back(std::move(journal_->messages[i]));
    journal_->messages = std::move(kept);
  }

  bool SawRecord() const { return sawRecord_; }

 private:
  THistoryJournal* journal_;
  std::map<uint64_t, size_t> bySerial_;  // serial -> place in messages
  std::vector<bool> withdrawn_;
  bool sawRecord_ = false;
};

// A copy of `from` made as `to`, which must not exist yet: 0 or the errno
// (EEXIST when the name is taken).
int CopyAsNewFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      break;
    }
    for (ssize_t done = 0; done < n && error == 0;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) error = errno;
      else done += w;
    }
    if (error != 0) break;
  }
  if (error == 0 && ::fsync(out) != 0) error = errno;
  ::close(out);
  ::close(in);
  if (error != 0) ::unlink(to.c_str());
  return error;
}

// The n-th name a journal is put aside under (1 for the first): the
// numbered ones first, where an operator looks, then
// NAME.damaged-20261216T093000Z-1 and on (UTC).
std::string AsideName(const std::string& path, int n) {
  const std::string name = path + kAsideExtension;
  if (n == 1) return name;
  if (n <= kMostAsideNames) return name + "-" + std::to_string(n);
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char stamp[32] = "";
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return name + "-" + stamp + "-" + std::to_string(n - kMostAsideNames);
}

// A test seam, which nothing sets but tests: KV_TEST_HOLD_KEPT_JOURNAL
// names a FIFO, where a damaged journal just kept beside the history (and
// so before a start writes the new journal in its place) waits until a
// writer has opened the FIFO and closed it again; a test kills the server
// there.
void HoldKeptForTests() { kv::process::HoldAtTestFifo(kv::process::TestSeam("KV_TEST_HOLD_KEPT_JOURNAL")); }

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
std::string JournalSetAsideRecord(uint64_t key, const std::string& why) {
  std::string payload = SerialPayload(kSetAside, key);
  PutText(payload, why);
  return Record(payload);
}
std::string JournalFoldRecord(const THistoryFingerprint& folded) { return Record(FingerprintPayload(kFold, folded)); }

HRESULT ReadHistoryJournal(const YString& path, THistoryJournal* journal, std::string* reason) {
  *journal = THistoryJournal{};
  std::string bytes, why;
  const HRESULT read = ReadWholeFile(path, &bytes, &why);
  if (reason != nullptr) *reason = why;
  if (read != S_OK) return read;
  const bool marked = bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
  TJournalReading reading(journal);
  TDamageReading damages(bytes);
  size_t at = marked ? sizeof kMagic : 0;
  while (at < bytes.size()) {
    size_t whole = WholeRecordAt(bytes, at);
    bool mended = false;
    if (whole == 0) {
      // Damaged, cut short or put there by something else.
      const TDamageAt damage = damages.At(at);
      if (damage.mended == 0) {
        PassOver(journal, at, damage.passed);
        at += damage.passed;
        continue;
      }
      whole = damage.mended;
      mended = true;
    }
    // A record that checks but has no place here is passed over whole; of
    // one read whole but for its length word, that word.
    if (!reading.Apply(bytes.substr(at + 8, whole - 8)))
      PassOver(journal, at, whole);
    else if (mended)
      PassOver(journal, at, 4);
    at += whole;
  }
  if (!marked && !reading.SawRecord()) {
    *journal = THistoryJournal{};
    return kNotAHistoryJournal;
  }
  reading.Finish();
  return S_OK;
}

std::string SetJournalAside(const YString& path, bool move, std::string* reason) {
  const kv::xml::TReplacedFile found = kv::xml::FindReplacedFile(path);
  if (!move && found.kind != kv::xml::ReplacedKind::kFile) {
    *reason = found.reason.empty() ? std::string("it is no regular file") : found.reason;
    return {};
  }
  struct stat kept {};
  if (!move && ::stat(found.path.c_str(), &kept) != 0) {
    *reason = std::strerror(errno);
    return {};
  }
  // 0, or the errno of putting it under `name` (EEXIST: taken).
  const auto put = [&](const std::string& name) {
    int error = 0;
    if (move) {
      error = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
      if (error == EINVAL || error == ENOSYS) {
        // A file system that cannot rename without replacing: a second
        // name, then the first goes.
        error = ::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), 0) == 0 ? 0 : errno;
        if (error == 0 && ::unlink(path.c_str()) != 0) {
          error = errno;
          ::unlink(name.c_str());
        }
      }
      return error;
    }
    error = ::linkat(AT_FDCWD, found.path.c_str(), AT_FDCWD, name.c_str(), 0) == 0 ? 0 : errno;
    if (error != 0 && error != EEXIST) error = CopyAsNewFile(found.path, name);
    return error;
  };
  for (int n = 1; n <= kMostAsideNames + kMostStampedNames; ++n) {
    const std::string name = AsideName(path, n);
    const int error = put(name);
    if (!move && error == EEXIST) {
      struct stat there {};
      if (::stat(name.c_str(), &there) == 0 && there.st_dev == kept.st_dev && there.st_ino == kept.st_ino)
        return name;  // kept so by an earlier start already
    }
    if (error == EEXIST) continue;
    if (error != 0) {
      *reason = std::strerror(error);
      return {};
    }
    kv::xml::SyncFolderOf(name);
    if (!move) HoldKeptForTests();
    return name;
  }
  *reason = "every name for it beside the history is taken";
  return {};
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
