#pragma once
// The software loops (types 10 and 11): a thread that reads captured audio and plays it back until its stop
// flag is set.

namespace audio_fxt {

/// Starts the loop of `type` and waits, without polling, until a switch-off stops it.
int softwareLoopOn(int type);
int softwareLoopOff(int type);

}  // namespace audio_fxt
