// The process-wide clipboard: one data object at a time, put there with
// OleSetClipboard and read back with OleGetClipboard (a test or the host
// reads what a command copied). The pieces a copy command uses: a text
// stream in global memory (TClipboardStream), a data object over a global
// memory block (TGlobalMemDataObject) and an agent that offers the formats
// of several data objects as one (TClipboardAgent).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/data_object.h"
#include "platform/com/global_memory.h"

// Replaces the clipboard's data object (null empties the clipboard); the
// clipboard holds a reference until it is replaced.
HRESULT OleSetClipboard(IDataObject* data);
// The clipboard's data object with a reference for the caller; S_FALSE and
// null when it is empty.
HRESULT OleGetClipboard(IDataObject** data);
// The text the clipboard offers as CF_TEXT (up to its terminating zero);
// nothing when it offers none.
std::optional<std::string> KVGetClipboardText();

// Text written piece by piece into one growing global memory block, kept
// zero-terminated. The owner window and the wide flag are the library's
// (texts are 8-bit here) and are kept.
class TClipboardStream {
 public:
  TClipboardStream(const void* owner_window, bool wide);
  ~TClipboardStream();
  TClipboardStream(const TClipboardStream&) = delete;
  TClipboardStream& operator=(const TClipboardStream&) = delete;

  // False when memory runs out (what was written stays).
  bool Write(std::string_view text);
  TClipboardStream& operator<<(std::string_view text) {
    Write(text);
    return *this;
  }
  // The block: the text and its terminating zero. It stays the stream's
  // (freed with it); a data object made over it takes its own copy.
  HGLOBAL GetMemHandle() const { return block_; }
  size_t GetLength() const { return length_; }
  const void* GetOwnerWindow() const { return owner_; }

 private:
  const void* owner_;
  HGLOBAL block_ = nullptr;
  size_t length_ = 0;  // bytes of text, without the zero
  size_t capacity_ = 0;
};

// A data object offering a copy of the block in one format (CF_TEXT unless
// told) as TYMED_HGLOBAL; each GetData hands out a new block the caller
// frees. E_INVALIDARG for a block that is no live global memory block.
HRESULT KVCreateGlobalMemDataObject(HGLOBAL block, IDataObject** out, CLIPFORMAT format = CF_TEXT);

// A data object that answers from the first of `count` sources offering
// the asked format; the agent holds a reference to each.
HRESULT KVCreateClipboardAgent(IDataObject* const* sources, size_t count, IDataObject** out);
