// The chat history's journal "history.journal", beside "history.yff": what
// the remote server took since the store was last written whole, so that a
// kill, a crash or a power cut loses nothing the server answered for. The
// store keeps its own format and is still written whole at a stop; the
// journal is read with it at the next load and folded into it at the next
// save.
//
// The journal begins with the fingerprint of the store it adds to (how many
// messages and a hash of every stored value of each, in order), then holds
// records: a message with its serial, a delivery mark naming its message
// (a message of the store by its place there, or a message of the journal by
// its serial), a message withdrawn, a message set aside (with why: a relay
// that ended its addressee's dialogs is not sent again, also after a
// restart), and a fold mark with the fingerprint of
// the store a save is about to put in place. So a load tells which store the
// journal adds to: the one it began with (the journal adds its messages), the
// one a save wrote from it (the journal is in it already, even when the save
// was cut before the journal was removed), or another one (an operator moved
// the store aside: the journal's messages are added to what is there, never
// lost).
//
// A record carries its length and a check word (of its payload). A start
// that meets bytes that are no whole record that checks passes over them
// and reads on: damage loses the records it hit, never those after it nor
// those between two places it hit. Nothing but whole records is appended,
// so what lies at a damaged place is a record: one whose own words (its
// type, a message's text lengths) give a length its check agrees with had
// only its length word hit, and is read; one whose length word and own
// words agree that it runs past the file's end is a write cut short by a
// kill or a power cut (a kill leaves nothing after it), and ends the
// journal; else the read goes on where its length word or its own words
// say it ends, when a whole record (or the end) follows there, so that
// nothing its texts hold is taken; else at the next offset where a whole
// record checks, unless that lies inside the span its own words (else its
// length word) give and the records from there chain up to that span's
// end or stop before it: then at that end. Each place it goes on from is
// read on to the next place that does not chain, which is taken on its own
// in the same way. The reader only moves forward and never searches the
// same bytes twice: a journal damaged in many places is read in one pass.
// A message whose serial is not past the one before it (a record there
// twice) is passed over: each message is read once.
//
// Each length word of a record holds a zero byte (a record and each of its
// texts are at most 1 MiB), and the server keeps no text with a NUL: no
// text taken can hold a whole record. A text of an earlier build could.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collaboration/messages/message_model.h"
#include "platform/framework/yqcom.h"

// What one history holds, in order, as the journal recognises it.
struct THistoryFingerprint {
  uint64_t count = 0;
  uint64_t hash = 0;
  friend bool operator==(const THistoryFingerprint&, const THistoryFingerprint&) = default;
};

// The fingerprint of the messages of `history` from `first` on, in set
// order: every value the store keeps of each.
THistoryFingerprint FingerprintOfHistory(IPropertyObjectSet* history, uint32_t first = 0);
// The fingerprint of no message at all (no store yet).
THistoryFingerprint EmptyHistoryFingerprint();

// How a delivery mark names its message: a message the store held when the
// journal began by its place there (0 for the first), a message of the
// journal by its serial (1 for the first).
uint64_t StoredMessageKey(uint64_t place);
uint64_t JournalMessageKey(uint64_t serial);
bool IsJournalMessageKey(uint64_t key);
uint64_t PlaceOfStoredMessageKey(uint64_t key);
uint64_t SerialOfJournalMessageKey(uint64_t key);

// The journal beside the store at `history_path` ("history.yff" ->
// "history.journal").
YString GetHistoryJournalPath(const YString& history_path);

// The records, as they are appended.
std::string JournalBeginning(const THistoryFingerprint& store);
std::string JournalMessageRecord(uint64_t serial, const MessageFields& fields);
std::string JournalSentRecord(uint64_t key);
std::string JournalWithdrawnRecord(uint64_t serial);
// A message, named as a delivery mark names it, set aside, and why.
std::string JournalSetAsideRecord(uint64_t key, const std::string& why);
std::string JournalFoldRecord(const THistoryFingerprint& folded);

struct TJournalMessage {
  uint64_t serial = 0;
  MessageFields fields;  // its delivery marks applied
  std::string setAside;  // why it was set aside; empty when it was not
};

// Bytes a read passed over: no whole record that checks begins there.
struct TPassedOver {
  uint64_t at = 0;
  uint64_t bytes = 0;
};

// A journal as read: the messages it holds (those withdrawn left out), in
// the order they were written.
struct THistoryJournal {
  // The store it began with; none when its beginning was damaged (then the
  // marks of that store's messages are not known to name them).
  std::optional<THistoryFingerprint> store;
  std::vector<TJournalMessage> messages;
  std::vector<uint64_t> sentStoredPlaces;    // messages of that store marked delivered
  std::vector<std::pair<uint64_t, std::string>> setAsideStored;  // messages of that store set aside, and why
  std::optional<THistoryFingerprint> folded; // the store the last save was putting in place
  uint64_t lastSerial = 0;
  std::vector<TPassedOver> passedOver;       // in file order, each span as long as it runs
};

// What ReadHistoryJournal answers for a file that does not begin as a
// journal (ERROR_FILE_CORRUPT).
inline constexpr HRESULT kNotAHistoryJournal = MakeHResult(0x80070570u);

// Reads the journal at `path`. S_FALSE (and an empty journal) when there is
// none; kNotAHistoryJournal for a file that neither begins as one nor holds
// a whole record anywhere; another failure to read it (a folder or a FIFO
// under its name, no permission), its code, and `reason` says why in words.
// A file that holds whole records is read as a journal whatever else it
// holds; `passedOver` says where the rest lies.
HRESULT ReadHistoryJournal(const YString& path, THistoryJournal* journal, std::string* reason = nullptr);

// Puts the journal at `path` aside beside it, under the first free name of
// "NAME.damaged", "NAME.damaged-2" to "NAME.damaged-1000", then
// "NAME.damaged-20261216T093000Z-1" and on (the time, UTC, and a counter):
// moved there (`move`: the name is free for a new journal), or kept there
// as well (the file the name leads to, a link's target, gets a second name,
// or a copy when it cannot; a new journal then replaces that file through
// the name). No file is ever replaced. The name it is kept under, or empty
// with `reason` (no copy could be made: a full disk, a folder that cannot
// be written).
std::string SetJournalAside(const YString& path, bool move, std::string* reason);

// Puts a new journal in place of the one at `path` (or where there was none):
// the beginning for `store`, then `messages` and marks for `sent_stored`,
// written whole beside it, synced and renamed over it, the folder synced.
// Readable by its owner alone. On failure the old journal stays as it was;
// `reason` says why in words.
HRESULT WriteHistoryJournal(const YString& path, const THistoryFingerprint& store,
                            const std::vector<TJournalMessage>& messages, const std::vector<uint64_t>& sent_stored,
                            std::string* reason);
// The same with the records after the beginning as `next` makes them, one
// at a time (false when there are no more): a large history is never held
// twice.
HRESULT WriteHistoryJournal(const YString& path, const THistoryFingerprint& store,
                            const std::function<bool(std::string* record)>& next, std::string* reason);
