// What the start learned of the standard handles: whether each is a stream (a pipe, a terminal, a socket), since the
// writing to one takes what it accepts at once, and a stream's kind does not change during a run; and whether it was
// closed when the program started, so that reading or writing it fails (error 6).
#pragma once

// Learns at the start whether handle 0, 1 or 2 is a stream; one whose kind cannot be learned is used as a file is.
void LearnStandardHandle(int handle);
void MarkClosedAtStart(int handle);
bool StandardHandleIsStream(int handle);
bool ClosedAtStart(int handle);
