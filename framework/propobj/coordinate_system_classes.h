// Class ids of the host's coordinate-system classes that module code tests
// objects against; the geo library owns them.
#pragma once

#include "platform/geo/geo_classes.h"
