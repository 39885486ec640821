// The name of the project's linear unit, which length columns show in
// parentheses after their caption.
#pragma once

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

// The name of the unit the project's unit options name as linear unit;
// the empty text when the environment serves no such options, the options
// name no unit, or the unit has no name. Never fails.
YString GetProjectLinearUnitName(IUnknown* environment);
