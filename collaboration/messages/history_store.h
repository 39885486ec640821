// The message history store "history.yff": the remote server's messages,
// kept through the framework's object storage. A save replaces the file
// whole or not at all; a file that exists but could not be read whole is
// never overwritten by the process that failed to read it.
#pragma once

#include "platform/framework/yqcom.h"

// The user folder's file when it or its journal (history_journal.h) exists,
// else the application folder's when one of them exists there, else the user
// folder's.
YString GetHistoryFilePath();

// Reads the messages of the store at `path` into `history` (appended). A
// missing file is an empty history (S_OK). A file that cannot be opened or
// read whole keeps what could be read, writes a kind-4 line and answers the
// failure; from then on SaveMessageHistory refuses to replace that file in
// this process.
HRESULT LoadMessageHistory(IPropertyObjectSet* history, const YString& path);
// Writes every message of `history` as the new store at `path` (temporary
// file, then renamed over the old one). Refused (the read's failure, a
// kind-4 line) for a file that could not be read in this process.
HRESULT SaveMessageHistory(IPropertyObjectSet* history, const YString& path);

// For tests: forget which files could not be read.
void ResetHistoryStoreState();
