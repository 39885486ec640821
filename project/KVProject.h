// The project module's public face: the class, property, string and post
// ids of the job document, for the host and every other folder that makes,
// reads or watches a job. Those include this header, never the module's
// inner id file, which keeps the one definition of each id.
#pragma once

#include "project/object/project_ids.h"
