#pragma once
// The name of the calling thread as `ps -T`, /proc/<pid>/task/<tid>/comm and a crash report show it. The system
// keeps 15 characters; a longer name is cut there, as the system would cut it, rather than refused.
// Called first thing on the thread it names.

namespace common {

void nameThisThread(const char* name);

}  // namespace common
