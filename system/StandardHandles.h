// Whether each standard handle is a stream (a pipe, a terminal, a socket): learned once at the start, since the
// writing to one takes what it accepts at once, and a stream's kind does not change during a run.
#pragma once

// Learns at the start whether handle 0, 1 or 2 is a stream; one whose kind cannot be learned is used as a file is.
void LearnStandardHandle(int handle);
bool StandardHandleIsStream(int handle);
