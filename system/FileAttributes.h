// What a new file must be given to take an old one's place: its extended attributes (POSIX ACLs among them).
#pragma once

// Whether errno e from giving a file an owner, permissions or attributes means that this user or this file system
// cannot give them (rather than that something failed): the old file is then rewritten in place instead.
bool CannotGive(int e);

// The old file's extended attributes on the new one, and none that it lacks (such as an ACL that the new file took
// from its directory). 0, or the errno of the failure.
int CopyAttributes(int from, int to);
