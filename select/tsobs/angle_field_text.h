// The text of an angle criterion: the value held in radians (as the
// observations store angles) shown in degrees, minutes and seconds.
#pragma once

#include "platform/framework/ystring.h"

namespace kvselect {

YString AngleFieldText(double radians);
// False (value untouched) for a text that is no angle.
bool ReadAngleFieldText(const YString& text, double& radians);

}  // namespace kvselect
