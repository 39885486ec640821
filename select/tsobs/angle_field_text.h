// The text of an angle criterion: the value held as the observations store
// angles (radians), shown through the module's angle class in the
// project's angular unit and format. Without a project (no unit) the
// value is shown and read as it is held.
#pragma once

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

namespace kvselect {

YString AngleFieldText(IUnknown* environment, double radians);
// False (value untouched) for a text the angle class cannot read.
bool ReadAngleFieldText(IUnknown* environment, const YString& text, double& radians);

}  // namespace kvselect
