// A GPS observation's vector face (gps_vector.h) and the local-frame values
// derived from its vector and covariance at the start point.
#pragma once

#include <array>
#include <optional>

#include "platform/com/com.h"

class THostObject;
struct IPropertyObject;

// The tear-off answering IGpsVector over the observation's 19, 20, 21.
HRESULT CreateGpsVectorFace(THostObject* object, void** out);

// dX, dY, dZ of an observation (any object with 19, 20, 21); none when a
// component holds no value.
std::optional<std::array<double, 3>> ReadGpsVector(IPropertyObject* observation);
