// Which product edition this build is. The host program (kvhost) is the
// full Korvel Tools edition; the client version that modules report to
// outside services follows from it.
#pragma once

// True unless a test chose the other edition.
bool IsKorvelTools();
// Tests only: the answer of IsKorvelTools for the whole process.
void SetKorvelTools(bool korvel_tools);
