// The whole property-object framework in one include.
#pragma once

#include "platform/framework/com_object.h"
#include "platform/framework/environment.h"
#include "platform/framework/events_mask.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/map_object.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/posts.h"
#include "platform/framework/property_proxy.h"
#include "platform/framework/undo.h"
#include "platform/framework/wrappers.h"
