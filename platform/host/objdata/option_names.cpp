#include "platform/host/objdata/option_names.h"

YString KVGetOptionNameFrom(bool standalone) { return standalone ? "Import options" : "Import from file"; }

YString KVGetOptionNameTo(bool standalone) { return standalone ? "Export options" : "Export to file"; }
