// The parts of the job that live beside the project object: the source-
// handle and events-mask maps with their stream codecs, the property
// classes of its sheet and the merge of another job.
#pragma once

#include "project/dialogs/project_prop_classes.h"
#include "project/handles/events_mask_map.h"
#include "project/handles/project_streams.h"
#include "project/handles/src_handle_map.h"

#include "project/merge/project_merge.h"
