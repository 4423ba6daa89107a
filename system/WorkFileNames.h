// The names of the files that the tool makes beside an index or in TMPDIR, and the rule that tells them apart.
//
// Most work files have no name (O_TMPFILE). Where a file system cannot make such a file, or a file must be found
// again after a kill (the recovery file of a rewrite in place), it has a name that shows whose it is: the tool's,
// for that index. Runs on one index are serialised by its lock, so one fixed name for each kind is enough, and a
// run that holds the lock can find and remove what a killed run left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class WorkKind : unsigned char {
  New,       // the sort's or the create's new text, until it takes the old one's place
  Work,      // a sort's run or an update's part, whose name goes as soon as it is made
  Recovery,  // the complete new text of a rewrite in place, until the rewrite is done
};

// The name of a work file of the index named indexName (its last part), beside it: ".FILES.IDX.tolvenix-new". The
// recovery file is named by the index's device and inode, so that every name of a hard-linked index finds it.
std::string NameBeside(WorkKind kind, std::string_view indexName, std::uint64_t device, std::uint64_t inode);
// The same in TMPDIR, which many users share: "tolvenix-new.UID.DEVICE.INODE" for an index's new text and
// recovery file; "tolvenix-work.UID.PID.N" for a run's work files, whose names go at once.
std::string NameInTemporary(WorkKind kind, unsigned user, std::uint64_t first, std::uint64_t second);
// A name of that kind made unique by six random characters, where the fixed one is taken (by another user's file).
std::string WithRandomTail(std::string_view name, unsigned attempt);

// Whether name is one of the names above: create and update never list such a name.
bool IsWorkFileName(std::string_view name);
