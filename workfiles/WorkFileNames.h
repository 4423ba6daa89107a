// The names of the files that the tool makes beside an index or in TMPDIR.
//
// Most work files have no name (O_TMPFILE). Where a file system cannot make such a file, or a file must be found
// again after a kill (the recovery file of a rewrite in place), it has a name that the next run on the same index
// can make again. A name alone proves nothing: a user may have any name. So a work file's name ends in a tag made
// from the index's device and inode and the user, which nobody types by accident and which only a run of that user
// on that index looks for; a recovery file is named by the index's device and inode and proves itself by its
// trailer. Runs on one index are serialised by its lock, so one name of each kind is enough.
#pragma once

#include <string>
#include <string_view>

#include "system/FileIdentity.h"

enum class WorkKind : unsigned char {
  New,       // the sort's or the create's new text, until it takes the old one's place
  Work,      // a sort's run or an update's part, whose name goes as soon as it is made
  Recovery,  // the complete new text of a rewrite in place, until the rewrite is done
};

// The tag of the work files of the index of that identity made by user: sixteen hexadecimal digits.
std::string WorkTag(const FileIdentity& index, unsigned user);

// The name of a work file of the index named indexName (its last part), beside it: ".FILES.IDX.tolvenix-new.TAG".
// The recovery file is ".tolvenix-recovery.DEVICE.INODE", so that every name of a hard-linked index finds it.
std::string NameBeside(WorkKind kind, std::string_view indexName, const FileIdentity& index, unsigned user);
// The same in TMPDIR, which many users share: "tolvenix-new.UID.TAG", "tolvenix-work.UID.TAG",
// "tolvenix-recovery.UID.DEVICE.INODE".
std::string NameInTemporary(WorkKind kind, const FileIdentity& index, unsigned user);
// Each call's own name for a work file of a run on no index (standard input) in TMPDIR: "tolvenix-work.UID.PID.N".
std::string NameOfRunInTemporary();
// How often a name is tried where another process takes it each time, a work file's with a new random tail, an
// index's again after another run made and removed it: a hundred lost races in a row are someone's doing, not
// chance, and the run fails as the last try did.
inline constexpr unsigned NameAttempts = 100;
// The name with a random tail of sixteen characters, where a file that this run may not remove holds it.
std::string WithRandomTail(std::string_view name, unsigned attempt);
