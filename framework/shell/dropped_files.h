// The name of a file dragged in from the shell or from a mail program.
#pragma once

#include "platform/com/data_object.h"
#include "platform/framework/ystring.h"

// The bare name (no folder) of the first file the data object carries, read
// from its file group descriptor (narrow, then wide), its shell id list
// array or its drop list, in that order; empty when none is delivered or
// the data are malformed. The data come from outside: every count, size and
// offset is checked against the delivered block, and the names "", "." and
// ".." are refused.
YString GetDroppedFileName(IDataObject* data);
