// The sample survey job bundled with the sources: a static GNSS session
// between the GEONET stations 0759 and 3040 (their RINEX header positions),
// a total-station set-up with a backsight and coded topo shots, and a short
// level run, on two layers with a small code list.
#pragma once

#include <string>

#include "platform/com/com.h"

// Builds the job in `environment` and writes it as an exchange file to
// `path`; answers S_OK or the failure, with its reason in `error`.
HRESULT WriteSampleSurveyJob(const std::string& path, IUnknown* environment, std::string& error);
