// The sample survey job bundled with the sources: a static GNSS session
// between the GEONET stations 0759 and 3040 (their RINEX header positions),
// a total-station set-up with a backsight and coded topo shots, and a short
// level run, on two layers with a small code list.
#pragma once

#include <string>

#include "platform/com/com.h"

// Builds the job in `environment` and writes it as an exchange file to
// `path`; answers S_OK or the failure, with its reason in `error`. With
// `positioned`, the made-up points (STN1, T1-T3, BM1, TP1, BM2) get
// positions too (sample_positions.h): a copy for maps, never the bundled
// sample.
HRESULT WriteSampleSurveyJob(const std::string& path, IUnknown* environment, std::string& error,
                             bool positioned = false);
// The positioned copy's file name in its folder.
inline constexpr const char* kPositionedSampleName = "survey-0759-3040.xml";
