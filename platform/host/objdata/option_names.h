// The option-name texts of the host's data exchange: the title of the
// options container a filter's page sits in when the host shows it, for
// the reading direction (From: an import) and the writing one (To: an
// export). `standalone` is true when the filter's page stands alone (the
// host has no page of its own around it).
#pragma once

#include "platform/framework/ystring.h"

YString KVGetOptionNameFrom(bool standalone);
YString KVGetOptionNameTo(bool standalone);
