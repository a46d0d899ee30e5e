#pragma once
// Ending the GPS operations when the process that runs them is to end: a running gpstest (and what it started)
// is ended and its half-written output removed, and no new one starts. Called from any thread.

namespace hwk {

void cancelGpsRuns();

}  // namespace hwk
