// Shows that every command keeps its promise when any one of its system calls fails, comes up short, is
// interrupted or is broken by SIGINT: the mapped error and its report, and an index that is as it was, or whole.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "tests/support/FaultReport.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

enum class Command { Create, Update, Sort };
enum class Target { File, Streams };

struct Scenario {
  const char* name;
  Command command;
  Target target;
  std::string before;  // the index before the run (Target::File), or standard input (Target::Streams)
  std::vector<std::string> entries;
  bool attribute = false;      // the index carries an extended attribute, which a sort must keep
  long long memoryLimit = -1;  // an address-space limit that makes the sort go through runs, the update in parts
  bool foreignOwner = false;   // as root: the index belongs to another user, whom the new file must be given
};

// The extended attribute that a scenario puts on the index.
constexpr const char* AttributeName = "user.tolvenix-test";
constexpr const char* AttributeValue = "kept";

// What one run shows: what it printed, what it left, and the calls the shim saw.
struct Outcome {
  RunResult run;
  bool indexExists = false;
  std::string index;
  mode_t mode = 0;
  uid_t owner = 0;
  std::string attribute;  // the value of AttributeName on the index, empty when it has none
  std::string listing;    // the index's directory
  unsigned long calls = 0;
  unsigned long faulted = 0;
  std::vector<std::pair<std::string, std::string>> trace;  // each call's name and target
  // The same of the parallel scan's readers, counted apart.
  unsigned long readerCalls = 0;
  unsigned long readerFaulted = 0;
  std::vector<std::pair<std::string, std::string>> readerTrace;
};

enum class Kind { Error, Interrupt, Short, Break };

struct FaultClass {
  const char* plan;  // what follows "N=" in TOLVENIX_FAULTS; "+" stands for the next call
  Kind kind;
  int error = 0;
};

constexpr FaultClass Enoent{"ENOENT", Kind::Error, ENOENT}, Eacces{"EACCES", Kind::Error, EACCES},
    Eperm{"EPERM", Kind::Error, EPERM}, Enolck{"ENOLCK", Kind::Error, ENOLCK}, Ebadf{"EBADF", Kind::Error, EBADF},
    Ewouldblock{"EWOULDBLOCK", Kind::Error, EWOULDBLOCK}, Enotsup{"ENOTSUP", Kind::Error, ENOTSUP},
    Ebusy{"EBUSY", Kind::Error, EBUSY}, Eopnotsupp{"EOPNOTSUPP", Kind::Error, EOPNOTSUPP},
    Enosys{"ENOSYS", Kind::Error, ENOSYS}, Emfile{"EMFILE", Kind::Error, EMFILE}, Enomem{"ENOMEM", Kind::Error, ENOMEM},
    Enospc{"ENOSPC", Kind::Error, ENOSPC}, Eio{"EIO", Kind::Error, EIO}, Efbig{"EFBIG", Kind::Error, EFBIG},
    EioThenInterrupted{"EIO,then=EINTR", Kind::Error, EIO},
    EnoentThenInterrupted{"ENOENT,then=EINTR", Kind::Error, ENOENT},
    EaccesThenInterrupted{"EACCES,then=EINTR", Kind::Error, EACCES},
    EnospcThenInterrupted{"ENOSPC,then=EINTR", Kind::Error, ENOSPC},
    ShortThenEnospc{"short,+=ENOSPC", Kind::Error, ENOSPC},
    ShortThenEnospcThenInterrupted{"short,+=ENOSPC,then=EINTR", Kind::Error, ENOSPC}, Eintr{"EINTR", Kind::Interrupt},
    Short{"short", Kind::Short}, Sigint{"SIGINT", Kind::Break};

// The failures each call can give; EINTR and a break can meet every call.
const std::vector<FaultClass>& ClassesFor(const std::string& call) {
  static const std::vector<FaultClass> opening = {Enoent,
                                                  Eacces,
                                                  Emfile,
                                                  Enomem,
                                                  Enospc,
                                                  Eio,
                                                  Eopnotsupp,
                                                  EnoentThenInterrupted,
                                                  EaccesThenInterrupted,
                                                  EioThenInterrupted,
                                                  Eintr,
                                                  Sigint};
  static const std::vector<FaultClass> reading = {Eio, EioThenInterrupted, Eintr, Short, Sigint};
  static const std::vector<FaultClass> writing = {
      Enospc, Eio, Efbig, EnospcThenInterrupted, ShortThenEnospc, ShortThenEnospcThenInterrupted, Eintr, Short, Sigint};
  static const std::vector<FaultClass> seeking = {Eio, Eintr, Sigint};
  static const std::vector<FaultClass> cutting = {Eio, Eacces, EioThenInterrupted, Eintr, Sigint};
  static const std::vector<FaultClass> syncing = {Eio, Enospc, EioThenInterrupted, Eintr, Sigint};
  static const std::vector<FaultClass> renaming = {Eacces, Ebusy, Enospc, Eio, Enomem, EioThenInterrupted,
                                                   Eintr,  Sigint};
  static const std::vector<FaultClass> statting = {Eio, Enomem, Eintr, Sigint};
  static const std::vector<FaultClass> looking = {Eacces, Eio, Enomem, Enoent, Eintr, Sigint};
  static const std::vector<FaultClass> closing = {Eio, Enospc, EioThenInterrupted, Eintr, Sigint};
  static const std::vector<FaultClass> scanning = {Eio, Enomem, Eintr, Short, Sigint};
  static const std::vector<FaultClass> removing = {Eacces, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> setting = {Eperm, Enosys, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> locking = {Enolck, Ebadf, Ewouldblock, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> duplicating = {Emfile, Eintr, Sigint};
  static const std::vector<FaultClass> linking = {Enoent, Eperm, Enospc, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> attributes = {Enotsup, Enosys, Eperm, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> writingBack = {Eio, Enospc, Eintr, Sigint};
  static const std::vector<FaultClass> reserving = {Enospc, Efbig, Eopnotsupp, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> waiting = {Enomem, Eintr, Sigint};
  static const std::vector<FaultClass> flagging = {Eperm, Eintr, Sigint};
  static const std::vector<FaultClass> asking = {Eopnotsupp, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> mapping = {Enomem, Eacces, Eintr, Sigint};
  static const std::vector<FaultClass> none;
  static const std::vector<std::pair<std::string, const std::vector<FaultClass>*>> table = {
      {"open", &opening},
      {"openat", &opening},
      {"read", &reading},
      {"write", &writing},
      {"lseek", &seeking},
      {"ftruncate", &cutting},
      {"fsync", &syncing},
      {"fdatasync", &syncing},  // an append's flush
      {"renameat", &renaming},
      {"rename", &renaming},
      {"fstat", &statting},
      {"fstatfs", &statting},
      {"ioctl", &asking},
      {"stat", &looking},
      {"statx", &statting},
      {"close", &closing},
      {"getdents64", &scanning},
      {"unlinkat", &removing},
      {"fchmod", &setting},
      {"fchown", &setting},
      {"sync_file_range", &writingBack},
      {"flock", &locking},
      {"fcntl", &duplicating},
      {"fstatat", &looking},
      {"readlinkat", &looking},
      {"linkat", &linking},
      {"flistxattr", &attributes},
      {"fgetxattr", &attributes},
      {"fsetxattr", &attributes},
      {"fremovexattr", &attributes},
      {"pread", &reading},
      {"pwrite", &writing},
      {"fallocate", &reserving},
      {"preadv2", &reading},
      {"pwritev2", &writing},
      {"ppoll", &waiting},
      {"fcntl_setfl", &flagging},
      {"mmap", &mapping}};
  for (const auto& [name, classes] : table) {
    if (name == call) return *classes;
  }
  return none;
}

// The error numbers of the failures injected, as the tool's documentation lists them.
unsigned Mapped(int error) {
  switch (error) {
    case ENOENT: return 2;
    case EACCES:
    case EPERM: return 5;
    case EMFILE: return 4;
    case ENOSPC:
    case EFBIG: return 101;
    case EIO: return 162;
    case EBUSY: return 16;
    default: return unsigned(error);
  }
}

const std::string IndexPath = "idx/FILES.IDX";

std::vector<std::string> ArgumentsOf(const Scenario& scenario) {
  const std::string word = scenario.command == Command::Create ? "i" : scenario.command == Command::Update ? "u" : "s";
  const std::string index = scenario.target == Target::File ? IndexPath : "";
  if (scenario.command == Command::Sort) return {word, index};
  return {word, index, "scan/*.*"};
}

// Whether a run that stopped with prefix out stopped between whole lines of whole: prefix begins whole and is
// either just its first from bytes or ends with a CR LF after them.
bool IsWholeLinePrefix(const std::string& prefix, const std::string& whole, std::size_t from = 0) {
  if (prefix.size() < from || prefix.size() > whole.size() || whole.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return prefix.size() == from || (prefix.size() >= from + 2 && prefix.compare(prefix.size() - 2, 2, "\r\n") == 0);
}

// The name of the recovery file that a rewrite in place left in directory, or empty.
std::string RecoveryFileIn(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".tolvenix-recovery.")) return name;
  }
  return "";
}

// The shim's settings for a fault of that class at call ("+" in it standing for the call after).
std::string PlanAt(unsigned long call, const FaultClass& fault) {
  std::string plan = std::to_string(call) + "=" + fault.plan;
  if (const auto next = plan.find("+="); next != std::string::npos) plan.replace(next, 1, std::to_string(call + 1));
  return plan;
}

// The shim's settings for work files with names (a file system without O_TMPFILE) or without.
std::vector<std::string> WorkFileSettings(bool named) {
  return named ? std::vector<std::string>{"TOLVENIX_NO_TMPFILE=1"} : std::vector<std::string>{};
}

std::string TextPart(const std::string& text) { return text.substr(0, std::min(text.find('\x1A'), text.size())); }

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class FaultInjection : public testing::TestWithParam<Scenario> {
 protected:
  static std::string ShimPath() { return FAULT_SHIM; }

  void SetUp() override {
    const Scenario& scenario = GetParam();
    std::filesystem::create_directory(base.PathOf("scan"));
    for (const auto& entry : scenario.entries) base.Write("scan/" + entry, "");
  }

  // Runs the scenario's command with faults; extra holds more NAME=VALUE settings for the shim.
  Outcome Run(const std::string& faults, const std::vector<std::string>& extra = {}) {
    const Scenario& scenario = GetParam();
    const std::filesystem::path idx = base.PathOf("idx");
    std::filesystem::remove_all(idx);
    std::filesystem::create_directory(idx);
    RunOptions options;
    options.directory = base.path;
    // Create starts from the old index where the scenario has one.
    const bool old = scenario.command != Command::Create || !scenario.before.empty();
    if (old && scenario.target == Target::File) {
      base.Write(IndexPath, scenario.before);
      chmod(base.PathOf(IndexPath).c_str(), 0640);
      if (scenario.attribute) {
        setxattr(base.PathOf(IndexPath).c_str(), AttributeName, AttributeValue, std::strlen(AttributeValue), 0);
      }
      if (scenario.foreignOwner && chown(base.PathOf(IndexPath).c_str(), Nobody, NoGroup) != 0) {
        ADD_FAILURE() << "cannot give the index to another user";
      }
    }
    if (scenario.target == Target::Streams) options.input = scenario.before;
    const std::string report = base.PathOf("report");
    std::filesystem::remove(report);
    options.environment = {"LD_PRELOAD=" + ShimPath(), "TOLVENIX_FAULTS=" + faults, "TOLVENIX_FAULT_REPORT=" + report};
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    options.memoryLimit = scenario.memoryLimit;
    Outcome outcome;
    outcome.run = RunTolvenix(ArgumentsOf(scenario), options);
    struct stat info;
    outcome.indexExists = stat(base.PathOf(IndexPath).c_str(), &info) == 0;
    if (outcome.indexExists) {
      outcome.index = base.Read(IndexPath);
      outcome.mode = info.st_mode & 07777;
      outcome.owner = info.st_uid;
      char value[64];
      const ssize_t size = getxattr(base.PathOf(IndexPath).c_str(), AttributeName, value, sizeof value);
      if (size > 0) outcome.attribute.assign(value, std::size_t(size));
    }
    outcome.listing = IndexDirectory();
    const FaultReport read = ReadFaultReport(report);
    outcome.calls = read.calls;
    outcome.faulted = read.faulted;
    for (const Call& call : read.trace) outcome.trace.emplace_back(call.name, call.target);
    outcome.readerCalls = read.readerCalls;
    outcome.readerFaulted = read.readerFaulted;
    for (const Call& call : read.readerTrace) outcome.readerTrace.emplace_back(call.name, call.target);
    return outcome;
  }

  // Every call of create's copy of an old index failing in turn (KeepACopy), with the shim's extra settings.
  void CopyFailingInTurn(const Scenario& scenario, const std::vector<std::string>& extra);

  // The names in the index's directory in order, each followed by a space.
  std::string IndexDirectory() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(base.PathOf("idx"))) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    std::string names;
    for (const auto& name : found) names += name + " ";
    return names;
  }

  TempDir base;
};

// The fault plan that refuses the sort's rename (its last renameat of the index), which leaves the rewrite in place.
std::string RenameRefusal(const Scenario& scenario, const Outcome& clean);

void ExpectNoBrokenPromises(const std::vector<std::string>& problems, std::size_t shownAtMost) {
  std::string shown;
  for (std::size_t i = 0; i < problems.size() && i < shownAtMost; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " broken promises:\n" << shown;
}

// Everything that a run with an injected fault shows against the clean run; empty when the promise is kept.
struct Judge {
  const Scenario& scenario;
  const Outcome& clean;
  unsigned long call;
  const FaultClass& fault;
  const Outcome& outcome;
  std::vector<std::string> problems;

  void Expect(bool kept, const std::string& what) {
    if (!kept) problems.push_back(what);
  }

  const std::string& CallName() const { return clean.trace[call - 1].first; }
  const std::string& CallTarget() const { return clean.trace[call - 1].second; }

  // The last call of the clean run with this name and target (0 when there is none).
  unsigned long Last(const std::string& name, const std::string& target) const {
    unsigned long last = 0;
    for (unsigned long i = 0; i < clean.trace.size(); ++i) {
      if (clean.trace[i].first == name && (target.empty() || clean.trace[i].second == target)) last = i + 1;
    }
    return last;
  }

  bool OnScannedDirectory() const { return CallTarget() == "scan"; }
  // The looks, right after the index is locked, for what a killed run left: a recovery file to finish the rewrite
  // with, and work files to remove. They come after the check that the name still leads to the locked file, and
  // end with the look for a work file in TMPDIR.
  bool InResume() const {
    unsigned long start = 0;
    for (unsigned long i = 0; i < clean.trace.size() && start == 0; ++i) {
      if (clean.trace[i].first == "stat" && clean.trace[i].second == IndexPath) start = i + 2;
    }
    if (start == 0 || call < start) return false;
    for (unsigned long i = start - 1; i < clean.trace.size(); ++i) {
      if (clean.trace[i].first == "openat" && clean.trace[i].second.find("/tolvenix-work.") != std::string::npos) {
        return call <= i + 1;
      }
    }
    return false;
  }

  // The parallel scan's own handles of the scanned directory, and the calls that decide whether it reads in
  // parallel at all: any failure there leaves the scan to the sequential reading, with the same result.
  bool OnScanReader() const { return CallTarget() == "scan/."; }
  bool DecidesParallelScan() const {
    return OnScannedDirectory() && (CallName() == "fstatfs" || CallName() == "ioctl" || CallName() == "fstat");
  }
  bool OnReplacement() const { return CallTarget().starts_with(".FILES.IDX.") || CallTarget() == "<new file in .>"; }
  bool OnWorkFile() const { return CallTarget().starts_with("<new file in ") && CallTarget() != "<new file in .>"; }
  bool OnIndexDirectory() const { return CallName() == "openat" && CallTarget() == "idx"; }

  void SameAsClean(bool modeToo = true, bool attributeToo = true) {
    Expect(outcome.run.exitCode == 0, "exit " + std::to_string(outcome.run.exitCode) + ", expected 0");
    Expect(outcome.run.out == clean.run.out, "standard output differs from the clean run's:\n" + outcome.run.out);
    Expect(outcome.run.err == clean.run.err, "standard error differs from the clean run's:\n" + outcome.run.err);
    Expect(outcome.index == clean.index && outcome.indexExists == clean.indexExists, "the index differs");
    Expect(outcome.listing == clean.listing, "the index's directory holds " + outcome.listing);
    if (modeToo) Expect(outcome.mode == clean.mode, "the index's permission bits differ");
    Expect(outcome.owner == clean.owner, "the index's owner differs");
    if (attributeToo) {
      Expect(outcome.attribute == clean.attribute,
             "the index's extended attribute differs: '" + outcome.attribute + "'");
    }
  }

  // The index after a run that did not end normally, or that ended a scan early.
  void IndexAsPromised(bool finishedAllowed) {
    const std::string& before = scenario.before;
    if (scenario.target == Target::Streams) {
      Expect(outcome.listing.empty(), "a run on the standard streams left " + outcome.listing);
      return;
    }
    switch (scenario.command) {
      case Command::Create:
        Expect(outcome.listing.empty() || outcome.listing == "FILES.IDX ", "create left " + outcome.listing);
        Expect(!outcome.indexExists || IsWholeLinePrefix(outcome.index, clean.index),
               "create left more than whole lines of the clean index:\n" + outcome.index);
        break;
      case Command::Update: {
        Expect(outcome.listing == "FILES.IDX ", "update left " + outcome.listing);
        const std::string text = TextPart(before);
        const std::string appended = clean.index.substr(text.size());
        const bool old = outcome.index == before || outcome.index == text;
        const bool whole = outcome.index == clean.index && finishedAllowed;
        Expect(old || whole, "update left neither the old bytes nor the clean result:\n" + outcome.index);
        break;
      }
      case Command::Sort:
        Expect(outcome.listing == "FILES.IDX ", "sort left " + outcome.listing);
        Expect(outcome.index == before || (outcome.index == clean.index && finishedAllowed),
               "sort left neither the old file nor the sorted one:\n" + outcome.index);
        Expect(outcome.mode == clean.mode, "sort changed the permission bits");
        Expect(outcome.attribute == clean.attribute, "sort lost the extended attribute");
        break;
    }
  }

  // A scan that ended early: a whole-line part of the clean result, the old bytes kept by update.
  void ScanCutShort() {
    Expect(outcome.run.exitCode == 0, "exit " + std::to_string(outcome.run.exitCode) + ", expected 0");
    Expect(IsWholeLinePrefix(outcome.run.out, clean.run.out), "standard output is no whole-line part of the clean one");
    if (scenario.target == Target::File && scenario.command == Command::Update) {
      const std::string text = TextPart(scenario.before);
      Expect(outcome.index.compare(0, text.size(), text) == 0, "update changed the old text:\n" + outcome.index);
      Expect(IsWholeLinePrefix(outcome.index, clean.index, text.size()),
             "update appended a partial line:\n" + outcome.index);
    } else {
      IndexAsPromised(true);
    }
    const bool missing = fault.error == ENOENT && CallName() != "getdents64";
    if (missing) {
      Expect(outcome.run.err == "tolvenix: no directory 'scan': listed nothing\n",
             "a missing directory is no error, but one line says so; standard error says " + outcome.run.err);
    } else {
      Expect(outcome.run.err == "tolvenix: cannot read directory 'scan': " + std::string(strerror(fault.error)) + "\n",
             "standard error does not name the directory: " + outcome.run.err);
    }
  }

  void Stopped(unsigned number) {
    const int exit = outcome.run.exitCode;
    Expect(exit == int(number), "exit " + std::to_string(exit) + ", expected " + std::to_string(number));
    const std::string& out = outcome.run.out;
    const std::size_t report = out.rfind("Runtime error ");
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", number);
    const std::string begins = std::string("Runtime error ") + digits + " at ";
    Expect(report != std::string::npos && out.compare(report, begins.size(), begins) == 0 &&
               out.size() == report + 33 && out.compare(out.size() - 3, 3, ".\r\n") == 0,
           "no report of error " + std::to_string(number) + " at the end of standard output:\n" + out);
    // What a short write put into a pipe cannot be taken back: there the report may follow part of a line.
    const bool partLineOut = CallTarget() == "<stdout>" && std::string_view(fault.plan).starts_with("short,");
    if (report != std::string::npos && !partLineOut) {
      Expect(IsWholeLinePrefix(out.substr(0, report), clean.run.out),
             "standard output before the report is no whole-line part of the clean one:\n" + out);
    }
    if (report != std::string::npos && partLineOut) {
      Expect(clean.run.out.starts_with(out.substr(0, report)), "standard output is no part of the clean one:\n" + out);
    }
    const std::string& err = outcome.run.err;
    Expect(std::count(err.begin(), err.end(), '\n') == 1 && err.starts_with("tolvenix: ") &&
               err.ends_with(" (error " + std::to_string(number) + ")\n"),
           "standard error is not one line ending with (error " + std::to_string(number) + "): " + err);
    const std::string& target = CallTarget();
    const std::string named = target == "<stdin>"    ? "standard input"
                              : target == "<stdout>" ? "standard output"
                              : OnScannedDirectory() ? "'scan'"
                                                     : "'" + IndexPath + "'";
    Expect(err.find(named) != std::string::npos, "standard error does not name " + named + ": " + err);
    Expect(err.find(strerror(fault.error)) != std::string::npos, "standard error lacks the system's message: " + err);
    // An append is done once its handle is closed: a failing flush, or a failing close (where a network file
    // system tells of a failed write), undoes it like a failing write.
    const unsigned long appendWritten = std::max(Last("write", IndexPath), Last("fdatasync", IndexPath));
    unsigned long appendDone = appendWritten;
    for (unsigned long i = appendWritten; i < clean.trace.size() && appendDone == appendWritten; ++i) {
      if (clean.trace[i] == std::pair<std::string, std::string>{"close", IndexPath}) appendDone = i + 1;
    }
    const bool afterLastChange =
        scenario.command == Command::Sort ? call > Last("renameat", "FILES.IDX") : call > appendDone;
    IndexAsPromised(afterLastChange);
  }

  void Broken() {
    const int exit = outcome.run.exitCode;
    Expect(exit == 255, "exit " + std::to_string(exit) + " after a break, expected 255");
    Expect(outcome.run.out.find("Runtime error") == std::string::npos, "a report after a break");
    Expect(IsWholeLinePrefix(outcome.run.out, clean.run.out), "standard output is no whole-line part of the clean one");
    Expect(outcome.run.err == "", "standard error after a break: " + outcome.run.err);
    // A break that comes while the last lines go out may let them finish. A sort is done once renamed, and a break
    // that comes after its last look at the name (with signals held) waits for the rename.
    IndexAsPromised(scenario.command != Command::Sort || call >= Last("fstatat", "FILES.IDX"));
  }

  void Judged() {
    Expect(outcome.faulted == call, "the fault was not made (the run went another way)");
    if (fault.kind == Kind::Interrupt || fault.kind == Kind::Short) return SameAsClean();
    if (fault.kind == Kind::Break) return Broken();
    const std::string& name = CallName();
    const std::string& target = CallTarget();
    const int error = fault.error;
    const bool refused = error == EPERM || error == EACCES;
    // What the new file cannot be given (owner, permissions, extended attributes) leaves the rewrite in place,
    // which keeps everything; writing back early is only a hint.
    if ((name == "fchmod" || name == "fchown") && (error == EPERM || error == ENOSYS)) return SameAsClean();
    if (name == "sync_file_range") return SameAsClean();
    // A file that cannot be mapped is read instead.
    if (name == "mmap") return SameAsClean();
    // A file system that keeps no extended attributes has none to copy; told so of the old file alone, the
    // sort copies none.
    if (name == "flistxattr" && (error == ENOTSUP || error == ENOSYS)) return SameAsClean(true, false);
    if (name.ends_with("xattr")) return SameAsClean();
    // A lock that a handle open for reading cannot take (as on NFS) is taken through one open for writing, and a
    // lock that another run holds is waited for.
    if (name == "flock" && target == IndexPath && (error == EBADF || error == EWOULDBLOCK)) return SameAsClean();
    // When the look that the name still leads to the locked file fails, the file is opened and locked anew.
    if (name == "stat" && target == IndexPath) return SameAsClean();
    // A file system that cannot be told is taken as a local one, whose owners the replacement can see.
    if (name == "fstatfs" && target == IndexPath) return SameAsClean();
    // A standard stream whose kind cannot be learned at the start is read and written with the plain calls.
    if (name == "fstat" && target.starts_with("<std")) return SameAsClean();
    // A handle that this process may not link is linked through /proc, and a rename refused is a rewrite in place.
    if (name == "linkat" && (error == ENOENT || error == EPERM)) return SameAsClean();
    if (name == "renameat" && (refused || error == EBUSY)) return SameAsClean();
    // A directory that cannot be read is still a place for the replacement, reached by path.
    if (OnIndexDirectory() && error == EACCES) return SameAsClean();
    // A leftover work file that cannot be seen or removed is no harm (its name is never listed), nor is a place
    // that cannot hold a recovery file or a name that another run moved meanwhile; any other failure to look leaves
    // the index's state unknown, and the run stops.
    if (InResume()) {
      if (target.find("tolvenix-new") != std::string::npos || target.find("tolvenix-work") != std::string::npos) {
        return SameAsClean();
      }
      if (error == ENOENT || error == EACCES) return SameAsClean();
    }
    // Closing what wrote nothing that a failing close could lose: the index's directory; after the new file was
    // made, the handle that showed the index writable; the lock, closed last.
    const bool replaces = scenario.command != Command::Update && scenario.target == Target::File;
    if (name == "close" && (target == "idx" || (target == IndexPath && call == Last("close", IndexPath)) ||
                            (replaces && target == IndexPath && call > Last("openat", "")))) {
      return SameAsClean();
    }
    if (OnScanReader() || DecidesParallelScan()) return SameAsClean();
    // A directory that cannot be opened for want of a handle or memory is a failure of the run, not an empty one.
    const bool noResources = error == EMFILE || error == ENOMEM;
    if (OnScannedDirectory() && !(name == "open" && noResources)) {
      return name == "close" ? SameAsClean() : ScanCutShort();
    }
    // The files of a sort's runs and an update's parts, made without a name: where the file system cannot make
    // one, a named file loses its name at once; where the directory refuses them, they go to TMPDIR; closing one
    // that is read loses nothing.
    if (OnWorkFile() && ((name == "openat" && (error == EOPNOTSUPP || refused)) || name == "close")) {
      return SameAsClean();
    }
    // A directory that refuses the new file leaves the rewrite in place, and one whose file system cannot make a
    // file without a name gets a named one.
    if (OnReplacement() && name == "openat" && (refused || error == EOPNOTSUPP)) return SameAsClean();
    Stopped(Mapped(fault.error));
  }
};

std::string RenameRefusal(const Scenario& scenario, const Outcome& clean) {
  const Judge finder{scenario, clean, 0, Eacces, clean, {}};
  return std::to_string(finder.Last("renameat", "FILES.IDX")) + "=EACCES";
}

TEST_P(FaultInjection, EveryCallFailingInTurn) {
  const Scenario& scenario = GetParam();
  if (scenario.foreignOwner && !RunningAsRoot()) GTEST_SKIP() << "needs root: the index must belong to another user";
  const Outcome clean = Run("");
  ASSERT_EQ(clean.run.exitCode, 0) << clean.run.out << clean.run.err;
  ASSERT_GT(clean.calls, 0u) << "the shim saw no call: is it loaded?";
  ASSERT_EQ(clean.trace.size(), clean.calls);
  ASSERT_EQ(clean.faulted, 0u);
  std::vector<std::string> problems;
  unsigned runs = 0;
  for (unsigned long call = 1; call <= clean.calls; ++call) {
    for (const FaultClass& fault : ClassesFor(clean.trace[call - 1].first)) {
      const std::string plan = PlanAt(call, fault);
      const Outcome outcome = Run(plan);
      ++runs;
      Judge judge{scenario, clean, call, fault, outcome, {}};
      judge.Judged();
      for (const auto& problem : judge.problems) {
        problems.push_back(std::string(scenario.name) + ": call " + std::to_string(call) + " " +
                           clean.trace[call - 1].first + "(" + clean.trace[call - 1].second + ") " + plan + ": " +
                           problem);
      }
    }
  }
  // The readers' calls, in whatever order their threads make them: each fault leaves the scan to the sequential
  // reading (or, for a break, ends the run as a break does).
  for (unsigned long call = 1; call <= clean.readerCalls; ++call) {
    for (const FaultClass& fault : ClassesFor(clean.readerTrace[call - 1].first)) {
      const std::string plan = "w" + std::to_string(call) + "=" + fault.plan;
      const Outcome outcome = Run(plan);
      ++runs;
      Judge judge{scenario, clean, call, fault, outcome, {}};
      judge.Expect(outcome.readerFaulted == call, "the fault was not made");
      if (fault.kind == Kind::Break) {
        judge.Broken();
      } else {
        judge.SameAsClean();
      }
      for (const auto& problem : judge.problems) {
        problems.push_back(std::string(scenario.name) + ": reader call " + std::to_string(call) + " " +
                           clean.readerTrace[call - 1].first + " " + plan + ": " + problem);
      }
    }
  }
  std::cout << scenario.name << ": " << clean.calls << " calls, " << clean.readerCalls << " reader calls, " << runs
            << " runs\n";
  ExpectNoBrokenPromises(problems, 200);
}

// The last resort: a rename that is refused leaves the sort to copy its complete new file over the old one's text,
// through a recovery file. Every call of that rewrite failing in turn leaves the old text, the sorted one, or a
// complete recovery file beside the old file; after one more run, the sorted text and nothing else.
using RewriteInPlace = FaultInjection;

TEST_P(RewriteInPlace, EveryCallFailingInTurn) {
  const Scenario& scenario = GetParam();
  const Outcome clean = Run("");
  ASSERT_EQ(clean.run.exitCode, 0);
  const std::string refusal = RenameRefusal(scenario, clean);
  const Outcome refused = Run(refusal);
  ASSERT_EQ(refused.run.exitCode, 0) << refused.run.err;
  ASSERT_EQ(refused.index, clean.index);
  ASSERT_EQ(refused.listing, "FILES.IDX ");
  std::vector<std::string> problems;
  for (unsigned long call = refused.faulted + 1; call <= refused.calls; ++call) {
    const auto& [name, target] = refused.trace[call - 1];
    for (const FaultClass& fault : ClassesFor(name)) {
      const std::string plan = refusal + "," + PlanAt(call, fault);
      const Outcome outcome = Run(plan);
      const int exit = outcome.run.exitCode;
      std::vector<std::string> found;
      const auto expect = [&](bool kept, const std::string& what) {
        if (!kept) found.push_back(what);
      };
      const std::string recovery = RecoveryFileIn(base.PathOf("idx"));
      if (fault.kind == Kind::Interrupt || fault.kind == Kind::Short) {
        expect(exit == 0 && outcome.index == clean.index, "not the sorted file after a harmless fault");
      } else if (exit == 0) {
        expect(outcome.index == clean.index, "exit 0 without the sorted file");
      } else {
        const unsigned number = fault.kind == Kind::Break ? 255 : Mapped(fault.error);
        expect(exit == int(number), "exit " + std::to_string(exit) + ", expected " + std::to_string(number));
        const bool reported = outcome.run.err.ends_with(" (error " + std::to_string(number) + ")\n");
        expect(fault.kind == Kind::Break ? outcome.run.err.empty() : reported, "standard error: " + outcome.run.err);
        const bool whole = outcome.index == scenario.before || outcome.index == clean.index;
        expect(whole || !recovery.empty(),
               "the old file is neither whole nor sorted, and no recovery file was left:\n" + outcome.index);
      }
      const bool onlyRecovery = !recovery.empty() && outcome.listing == recovery + " FILES.IDX ";
      expect(outcome.listing == "FILES.IDX " || onlyRecovery, "left " + outcome.listing);
      if (!recovery.empty()) {
        const std::string text = base.Read("idx/" + recovery);
        // The new text, eight bytes for each page of the old text (one more where the new text ends inside one),
        // and the trailer.
        const std::size_t oldSize = scenario.before.size(), newSize = clean.index.size();
        const std::size_t pieces = (oldSize + 4095) / 4096 + (newSize > 0 && newSize < oldSize && newSize % 4096 != 0);
        expect(text.size() == newSize + 8 * pieces + 128 && text.starts_with(clean.index),
               "the recovery file is not the whole sorted text, the old text's sums and its trailer");
      }
      // Any run that locks the index next finishes what this one left: one more sort ends with the sorted text.
      RunOptions again;
      again.directory = base.path;
      const RunResult next = RunTolvenix({"s", IndexPath}, again);
      expect(next.exitCode == 0 && base.Read(IndexPath) == clean.index, "one more sort does not end sorted");
      const std::string after = IndexDirectory();
      expect(after == "FILES.IDX ", "after one more sort, the index's directory holds " + after);
      for (const auto& problem : found) {
        problems.push_back("call " + std::to_string(call) + " " + name + "(" + target + ") " + plan + ": " + problem);
      }
    }
  }
  ExpectNoBrokenPromises(problems, 100);
}

// A kill, or a power cut, at any instant: the process dies just before each call of a clean run in turn, with and
// without files that have no name (a file system without O_TMPFILE gives the new file a name of the tool's). The
// index is then the old one or the new one, whole, and where the old one held descriptions, it or its copy holds
// them; after one more run of the same command, the new one, with nothing of the tool's left beside it but that
// copy.
using EveryInstant = FaultInjection;

TEST_P(EveryInstant, AKillBeforeAnyCallLosesNothing) {
  const Scenario& scenario = GetParam();
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named work files" : "work files without a name");
    const std::vector<std::string> extra = WorkFileSettings(named);
    const Outcome clean = Run("", extra);
    ASSERT_EQ(clean.run.exitCode, 0) << clean.run.err;
    const bool wasThere = scenario.command != Command::Create || !scenario.before.empty();
    const std::string kept = IndexPath + "~";
    const bool keeps = clean.listing.find("FILES.IDX~ ") != std::string::npos;
    std::vector<std::string> problems;
    for (unsigned long call = 1; call <= clean.calls; ++call) {
      const Outcome outcome = Run(std::to_string(call) + "=SIGKILL", extra);
      std::vector<std::string> found;
      const auto expect = [&](bool kept, const std::string& what) {
        if (!kept) found.push_back(what);
      };
      expect(outcome.run.signal == SIGKILL, "the run was not killed");
      // A new index exists, empty, from its first call on: a kill leaves that empty file and nothing more.
      const bool old = wasThere ? outcome.index == scenario.before : !outcome.indexExists || outcome.index.empty();
      expect(old || outcome.index == clean.index,
             "the index is neither the old one nor the new one:\n" + outcome.index);
      if (keeps) {
        expect(outcome.index == scenario.before || (base.Exists(kept) && base.Read(kept) == scenario.before),
               "neither the index nor its copy holds the old text");
      }
      RunOptions again;
      again.directory = base.path;
      again.environment = extra;
      const RunResult next = RunTolvenix(ArgumentsOf(scenario), again);
      expect(next.exitCode == 0 && base.Read(IndexPath) == clean.index, "one more run does not end as a clean one");
      if (keeps) expect(base.Exists(kept) && base.Read(kept) == scenario.before, "the copy is not the old index");
      const std::string after = IndexDirectory();
      expect(after == clean.listing, "after one more run, the index's directory holds " + after);
      for (const auto& problem : found) {
        problems.push_back("call " + std::to_string(call) + " " + clean.trace[call - 1].first + "(" +
                           clean.trace[call - 1].second + "): " + problem);
      }
    }
    ExpectNoBrokenPromises(problems, 100);
  }
}

// The same for the rewrite in place, which a refused rename leaves: a kill before any call of it leaves the old
// text, the sorted one, or a complete recovery file, from which one more run finishes the rewrite.
TEST_P(RewriteInPlace, AKillBeforeAnyCallLosesNothing) {
  const Scenario& scenario = GetParam();
  const Outcome clean = Run("");
  ASSERT_EQ(clean.run.exitCode, 0);
  const std::string refusal = RenameRefusal(scenario, clean);
  const Outcome refused = Run(refusal);
  ASSERT_EQ(refused.run.exitCode, 0) << refused.run.err;
  std::vector<std::string> problems;
  unsigned recovered = 0;
  // Each call in turn, and a write over the old text cut short and the kill right after it: what a kill in the middle
  // of the write would leave, a file whose length lies between the old and the new.
  std::vector<std::string> plans;
  for (unsigned long call = refused.faulted + 1; call <= refused.calls; ++call) {
    plans.push_back(std::to_string(call) + "=SIGKILL");
    if (refused.trace[call - 1] == std::pair<std::string, std::string>{"pwrite", IndexPath}) {
      plans.push_back(std::to_string(call) + "=short," + std::to_string(call + 1) + "=SIGKILL");
    }
  }
  for (const std::string& plan : plans) {
    const unsigned long call = std::stoul(plan);
    const Outcome outcome = Run(refusal + "," + plan);
    std::vector<std::string> found;
    const auto expect = [&](bool kept, const std::string& what) {
      if (!kept) found.push_back(what);
    };
    expect(outcome.run.signal == SIGKILL, "the run was not killed");
    const std::string recovery = RecoveryFileIn(base.PathOf("idx"));
    recovered += !recovery.empty();
    const bool whole = outcome.index == scenario.before || outcome.index == clean.index;
    expect(whole || !recovery.empty(), "the index is cut and no recovery file was left:\n" + outcome.index);
    RunOptions again;
    again.directory = base.path;
    const RunResult next = RunTolvenix({"s", IndexPath}, again);
    expect(next.exitCode == 0 && base.Read(IndexPath) == clean.index, "one more sort does not end sorted");
    expect(next.err == (recovery.empty() ? "" : "tolvenix: finished the interrupted rewrite of '" + IndexPath + "'\n"),
           "standard error of the next run: " + next.err);
    const std::string after = IndexDirectory();
    expect(after == "FILES.IDX ", "after one more sort, the index's directory holds " + after);
    for (const auto& problem : found) {
      problems.push_back("call " + std::to_string(call) + " " + refused.trace[call - 1].first + "(" +
                         refused.trace[call - 1].second + ") " + plan + ": " + problem);
    }
  }
  EXPECT_GT(recovered, 0u) << "no kill came while the old file was rewritten";
  ExpectNoBrokenPromises(problems, 100);
}

// Create over an index with descriptions keeps a copy of it first: every call of the copy (from the opening of the
// old text to the copy's rename) failing in turn, or broken by a signal, leaves the old index as it was, and the
// copy whole or not at all; after one more run, the new index and the copy of the old one.
using KeepACopy = FaultInjection;

TEST_P(KeepACopy, EveryCallOfTheCopyFailingInTurn) {
  const Scenario& scenario = GetParam();
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named work files" : "work files without a name");
    const std::vector<std::string> extra = WorkFileSettings(named);
    CopyFailingInTurn(scenario, extra);
  }
}

void FaultInjection::CopyFailingInTurn(const Scenario& scenario, const std::vector<std::string>& extra) {
  const Outcome clean = Run("", extra);
  ASSERT_EQ(clean.run.exitCode, 0) << clean.run.err;
  ASSERT_EQ(clean.listing, "FILES.IDX FILES.IDX~ ");
  const std::string kept = IndexPath + "~";
  // The copy's calls: the old text opened and read, closed, the new listing sent and read back where the old one
  // has lines with blanks, then the copy made in the index's directory.
  unsigned long first = 0, counted = 0, copying = 0, last = 0;
  for (unsigned long call = 1; call <= clean.calls; ++call) {
    const auto& [name, target] = clean.trace[call - 1];
    if (first == 0 && name == "openat" && target == "FILES.IDX") first = call;
    if (first != 0 && counted == 0 && name == "close" && target == "FILES.IDX") counted = call;
    if (counted != 0 && copying == 0 && name == "openat" && target == "idx") copying = call;
    if (name == "renameat" && target == "FILES.IDX~") last = call;
  }
  ASSERT_GT(first, 0u);
  ASSERT_GT(copying, counted);
  ASSERT_GT(last, copying);
  const std::string hint = "tolvenix: left '" + IndexPath +
                           "' as it was: it holds 1 description and no copy of it could "
                           "be kept; to create it anew, move it away or empty it first\n";
  const std::string unread = "tolvenix: left '" + IndexPath +
                             "' as it was: its text could not be read to see whether "
                             "it holds descriptions; to create it anew, move it away or empty it first\n";
  std::vector<std::string> problems;
  for (unsigned long call = first; call <= last; ++call) {
    const auto& [name, target] = clean.trace[call - 1];
    for (const FaultClass& fault : ClassesFor(name)) {
      const std::string plan = PlanAt(call, fault);
      const Outcome outcome = Run(plan, extra);
      std::vector<std::string> found;
      const auto expect = [&](bool kept, const std::string& what) {
        if (!kept) found.push_back(what);
      };
      const int exit = outcome.run.exitCode;
      const bool copied = base.Exists(kept);
      expect(!copied || base.Read(kept) == scenario.before, "the copy is not the old index");
      if (exit == 0) {
        expect(outcome.index == clean.index && copied, "exit 0 without the new index and the copy");
      } else {
        const unsigned number = fault.kind == Kind::Break ? 255 : Mapped(fault.error);
        expect(exit == int(number), "exit " + std::to_string(exit) + ", expected " + std::to_string(number));
        expect(outcome.index == scenario.before, "the old index is not as it was:\n" + outcome.index);
        // A line before the error's says how to go on, and why: the old text unread, or the copy not made; a
        // failure of the new listing is the create's own, as any other.
        const std::string& err = outcome.run.err;
        const auto lines = std::count(err.begin(), err.end(), '\n');
        const bool own = call > counted && call < copying;
        expect(fault.kind == Kind::Break
                   ? err.empty()
                   : err.ends_with(" (error " + std::to_string(number) + ")\n") &&
                         (own ? lines == 1 : lines == 2 && err.starts_with(call > counted ? hint : unread)),
               "standard error: " + err);
      }
      expect(outcome.listing == "FILES.IDX " || outcome.listing == "FILES.IDX FILES.IDX~ ", "left " + outcome.listing);
      RunOptions again;
      again.directory = base.path;
      again.environment = extra;
      const RunResult next = RunTolvenix(ArgumentsOf(scenario), again);
      expect(next.exitCode == 0 && base.Read(IndexPath) == clean.index && base.Read(kept) == scenario.before,
             "one more run does not end as a clean one");
      expect(IndexDirectory() == clean.listing, "after one more run, the index's directory holds " + IndexDirectory());
      for (const auto& problem : found) {
        problems.push_back("call " + std::to_string(call) + " " + name + "(" + target + ") " + plan + ": " + problem);
      }
    }
  }
  ExpectNoBrokenPromises(problems, 100);
}

[[maybe_unused]] std::vector<std::string> ManyEntries(unsigned count) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < count; ++i) names.push_back("ENTRY" + std::to_string(i) + ".DAT");
  return names;
}

// Lines of every kind of end, an empty line, and an end-of-text mark with its padding, which is not written back.
const std::string Unsorted = "B.TXT       \r\nA.TXT       \nname with spaces\r\n\r\nPHOTO_2024_01.JPG\rC\x1A\x1A\x1A";

std::string ManyLines(unsigned count, const char* lineEnd = "\r\n") {
  std::string text;
  for (unsigned i = count; i > 0; --i)
    text += "LINE" + std::to_string(i) + " of a file larger than one buffer" + lineEnd;
  return text;
}

const std::vector<std::string> FewEntries = {"A.TXT", "B.TXT", "README", "PHOTO_2024_01.JPG", "name with spaces.txt"};

const Scenario SortFile{"SortFile", Command::Sort, Target::File, Unsorted, {}};
const Scenario SortFileOfTwoBuffers{"SortFileOfTwoBuffers", Command::Sort, Target::File, ManyLines(3000), {}};
// Lines that end with LF alone: the sorted text is longer by a CR a line, so that a rewrite in place makes the file
// grow as it goes, a buffer at a time.
const Scenario SortFileThatGrows{"SortFileThatGrows", Command::Sort, Target::File, ManyLines(3000, "\n"), {}};
const Scenario SortFileWithAnAttribute{"SortFileWithAnAttribute", Command::Sort, Target::File, Unsorted, {}, true};
// Large enough to be read, or searched for its end, in several chunks.
const Scenario SortFileReadInParts{"SortFileReadInParts", Command::Sort, Target::File, ManyLines(250000), {}};
// Larger than the memory that an address-space limit leaves (the shim takes some of it too): runs for the sort,
// parts for the update.
const Scenario SortFileInRuns{"SortFileInRuns", Command::Sort, Target::File, ManyLines(8000), {}, false, 16 << 20};
const Scenario UpdateFileInParts{"UpdateFileInParts", Command::Update, Target::File, ManyLines(15000),
                                 FewEntries,          false,           24 << 20};

std::string NameOf(const testing::TestParamInfo<Scenario>& info) { return info.param.name; }

#ifndef FAULT_LARGE_SCENARIOS
INSTANTIATE_TEST_SUITE_P(
    Commands, FaultInjection,
    testing::Values(
        Scenario{"CreateFile", Command::Create, Target::File, "", FewEntries},
        Scenario{"CreateStandardOutput", Command::Create, Target::Streams, "", FewEntries},
        // Two sends of the buffer: a failure of the second keeps the first one's whole lines.
        Scenario{"CreateFileOfTwoBuffers", Command::Create, Target::File, "", ManyEntries(6000)},
        Scenario{"UpdateFile", Command::Update, Target::File, "A.TXT       \r\nNOTES       my own words", FewEntries},
        // A directory of many blocks, read by the parallel scan where it is hashed.
        Scenario{"UpdateFileOfManyEntries", Command::Update, Target::File, "ENTRY7.DAT  \r\nNOTES       my own words",
                 ManyEntries(6000)},
        Scenario{"UpdateFileCutAtControlZ", Command::Update, Target::File,
                 "A.TXT       \r\nREADME      \r\n\x1A\x1A\x1A\x1A\x1A", FewEntries},
        Scenario{"UpdateStandardStreams", Command::Update, Target::Streams, "A.TXT       \r\n", FewEntries}, SortFile,
        SortFileOfTwoBuffers, SortFileWithAnAttribute,
        // Without the Ctrl-Z, so that standard input is read to its end.
        Scenario{"SortStandardStreams", Command::Sort, Target::Streams, Unsorted.substr(0, Unsorted.find('\x1A')), {}},
        // The new file must be given the owner: where it cannot, the file is rewritten in place and keeps it.
        Scenario{"SortAnotherUsersFile", Command::Sort, Target::File, Unsorted, {}, false, -1, true}),
    NameOf);

// A kill at any instant, on the commands that replace a file.
INSTANTIATE_TEST_SUITE_P(Replacing, EveryInstant,
                         testing::Values(Scenario{"CreateFile", Command::Create, Target::File, "", FewEntries},
                                         Scenario{"CreateOverAnIndex", Command::Create, Target::File,
                                                  "OLD.TXT     my own words\r\n", FewEntries},
                                         SortFile, SortFileOfTwoBuffers),
                         NameOf);

INSTANTIATE_TEST_SUITE_P(Creating, KeepACopy,
                         testing::Values(Scenario{"CreateOverAnIndex", Command::Create, Target::File,
                                                  "OLD.TXT     my own words\r\n", FewEntries}),
                         NameOf);

// The copy into the old file is a sort of a file's last resort.
INSTANTIATE_TEST_SUITE_P(SortFiles, RewriteInPlace,
                         testing::Values(SortFile, SortFileOfTwoBuffers, SortFileThatGrows, SortFileWithAnAttribute),
                         NameOf);
#else
// Each run of these sorts megabytes: the slow set has them.
INSTANTIATE_TEST_SUITE_P(Large, FaultInjection, testing::Values(SortFileReadInParts, SortFileInRuns, UpdateFileInParts),
                         NameOf);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RewriteInPlace);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EveryInstant);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KeepACopy);
#endif

}  // namespace
