// Shows that every command keeps its promise when any one of its system calls fails, comes up short, is
// interrupted or is broken by SIGINT: the mapped error and its report, and an index that is as it was, or whole.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>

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
    Emfile{"EMFILE", Kind::Error, EMFILE}, Enomem{"ENOMEM", Kind::Error, ENOMEM}, Enospc{"ENOSPC", Kind::Error, ENOSPC},
    Eio{"EIO", Kind::Error, EIO}, Efbig{"EFBIG", Kind::Error, EFBIG},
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
  static const std::vector<FaultClass> setting = {Eperm, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> locking = {Enolck, Ebadf, Ewouldblock, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> duplicating = {Emfile, Eintr, Sigint};
  static const std::vector<FaultClass> linking = {Enoent, Eperm, Enospc, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> attributes = {Enotsup, Eperm, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> writingBack = {Eio, Enospc, Eintr, Sigint};
  static const std::vector<FaultClass> asking = {Eopnotsupp, Eio, Eintr, Sigint};
  static const std::vector<FaultClass> none;
  static const std::vector<std::pair<std::string, const std::vector<FaultClass>*>> table = {
      {"open", &opening},
      {"openat", &opening},
      {"read", &reading},
      {"write", &writing},
      {"lseek", &seeking},
      {"ftruncate", &cutting},
      {"fsync", &syncing},
      {"renameat", &renaming},
      {"rename", &renaming},
      {"fstat", &statting},
      {"fstatfs", &statting},
      {"ioctl", &asking},
      {"stat", &looking},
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
      {"pread", &reading}};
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

  Outcome Run(const std::string& faults) {
    const Scenario& scenario = GetParam();
    const std::filesystem::path idx = base.PathOf("idx");
    std::filesystem::remove_all(idx);
    std::filesystem::create_directory(idx);
    RunOptions options;
    options.directory = base.path;
    if (scenario.command != Command::Create && scenario.target == Target::File) {
      base.Write(IndexPath, scenario.before);
      chmod(base.PathOf(IndexPath).c_str(), 0640);
      if (scenario.attribute) {
        setxattr(base.PathOf(IndexPath).c_str(), AttributeName, AttributeValue, std::strlen(AttributeValue), 0);
      }
    }
    if (scenario.target == Target::Streams) options.input = scenario.before;
    const std::string report = base.PathOf("report");
    std::filesystem::remove(report);
    options.environment = {"LD_PRELOAD=" + ShimPath(), "TOLVENIX_FAULTS=" + faults, "TOLVENIX_FAULT_REPORT=" + report};
    options.memoryLimit = scenario.memoryLimit;
    Outcome outcome;
    outcome.run = RunTolvenix(ArgumentsOf(scenario), options);
    struct stat info;
    outcome.indexExists = stat(base.PathOf(IndexPath).c_str(), &info) == 0;
    if (outcome.indexExists) {
      outcome.index = base.Read(IndexPath);
      outcome.mode = info.st_mode & 07777;
      char value[64];
      const ssize_t size = getxattr(base.PathOf(IndexPath).c_str(), AttributeName, value, sizeof value);
      if (size > 0) outcome.attribute.assign(value, std::size_t(size));
    }
    for (const auto& entry : std::filesystem::directory_iterator(idx))
      outcome.listing += entry.path().filename().string() + " ";
    std::istringstream lines(std::filesystem::exists(report) ? base.Read("report") : "");
    for (std::string word; lines >> word;) {
      if (word == "calls") {
        lines >> outcome.calls;
      } else if (word == "faulted") {
        lines >> outcome.faulted;
      } else if (word == "wcalls") {
        lines >> outcome.readerCalls;
      } else if (word == "wfaulted") {
        lines >> outcome.readerFaulted;
      } else if (word == "call" || word == "wcall") {
        unsigned long number;
        std::string name, target;
        lines >> number >> name;
        std::getline(lines, target);
        (word == "call" ? outcome.trace : outcome.readerTrace)
            .emplace_back(name, target.empty() ? target : target.substr(1));
      }
    }
    return outcome;
  }

  TempDir base;
};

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
    const bool silent = fault.error == ENOENT && CallName() != "getdents64";
    if (silent) {
      Expect(outcome.run.err == clean.run.err,
             "a missing directory is no error, but standard error says " + outcome.run.err);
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
                                                     : "'" + IndexPath + "'";
    Expect(err.find(named) != std::string::npos, "standard error does not name " + named + ": " + err);
    Expect(err.find(strerror(fault.error)) != std::string::npos, "standard error lacks the system's message: " + err);
    const bool afterLastChange =
        scenario.command == Command::Sort ? call > Last("renameat", "FILES.IDX") : call > Last("write", IndexPath);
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
    if ((name == "fchmod" || name == "fchown") && error == EPERM) return SameAsClean();
    if (name == "sync_file_range") return SameAsClean();
    // A file system that keeps no extended attributes has none to copy; told so of the old file alone, the
    // sort copies none.
    if (name == "flistxattr" && error == ENOTSUP) return SameAsClean(true, false);
    if (name.ends_with("xattr")) return SameAsClean();
    // A lock that a handle open for reading cannot take (as on NFS) is taken through one open for writing, and a
    // lock that another run holds is waited for.
    if (name == "flock" && target == IndexPath && (error == EBADF || error == EWOULDBLOCK)) return SameAsClean();
    // When the look that the name still leads to the locked file fails, the file is opened and locked anew.
    if (name == "stat" && target == IndexPath) return SameAsClean();
    // A handle that this process may not link is linked through /proc, and a rename refused is a rewrite in place.
    if (name == "linkat" && (error == ENOENT || error == EPERM)) return SameAsClean();
    if (name == "renameat" && (refused || error == EBUSY)) return SameAsClean();
    // A directory that cannot be read is still a place for the replacement, reached by path.
    if (OnIndexDirectory() && error == EACCES) return SameAsClean();
    // Closing what wrote nothing that a failing close could lose: the index's directory; after the new file was
    // made, the handle that showed the index writable; the lock, closed last.
    if (name == "close" && (target == "idx" || (target == IndexPath && call == Last("close", IndexPath)) ||
                            (scenario.command == Command::Sort && target == IndexPath && call > Last("openat", "")))) {
      return SameAsClean();
    }
    if (OnScanReader() || DecidesParallelScan()) return SameAsClean();
    if (OnScannedDirectory()) return name == "close" ? SameAsClean() : ScanCutShort();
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

TEST_P(FaultInjection, EveryCallFailingInTurn) {
  const Scenario& scenario = GetParam();
  const Outcome clean = Run("");
  ASSERT_EQ(clean.run.exitCode, 0) << clean.run.out << clean.run.err;
  ASSERT_GT(clean.calls, 0u) << "the shim saw no call: is it loaded?";
  ASSERT_EQ(clean.trace.size(), clean.calls);
  ASSERT_EQ(clean.faulted, 0u);
  std::vector<std::string> problems;
  unsigned runs = 0;
  for (unsigned long call = 1; call <= clean.calls; ++call) {
    for (const FaultClass& fault : ClassesFor(clean.trace[call - 1].first)) {
      std::string plan = std::to_string(call) + "=" + fault.plan;
      if (const auto next = plan.find("+="); next != std::string::npos) plan.replace(next, 1, std::to_string(call + 1));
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
  std::string shown;
  for (std::size_t i = 0; i < problems.size() && i < 200; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " broken promises:\n" << shown;
}

// The last resort: a rename that is refused leaves the sort to copy its complete new file into the old one. Every
// call of that copy failing in turn may cut the file, but only to whole lines of the sorted text, and a failure
// is reported as any other.
using RewriteInPlace = FaultInjection;

TEST_P(RewriteInPlace, EveryCallFailingInTurn) {
  const Scenario& scenario = GetParam();
  const Outcome clean = Run("");
  ASSERT_EQ(clean.run.exitCode, 0);
  const Judge finder{scenario, clean, 0, Eacces, clean, {}};
  const std::string refusal = std::to_string(finder.Last("renameat", "FILES.IDX")) + "=EACCES";
  const Outcome refused = Run(refusal);
  ASSERT_EQ(refused.run.exitCode, 0) << refused.run.err;
  ASSERT_EQ(refused.index, clean.index);
  ASSERT_EQ(refused.listing, "FILES.IDX ");
  std::vector<std::string> problems;
  for (unsigned long call = refused.faulted + 1; call <= refused.calls; ++call) {
    const auto& [name, target] = refused.trace[call - 1];
    for (const FaultClass& fault : ClassesFor(name)) {
      std::string plan = refusal + "," + std::to_string(call) + "=" + fault.plan;
      if (const auto next = plan.find("+="); next != std::string::npos) plan.replace(next, 1, std::to_string(call + 1));
      const Outcome outcome = Run(plan);
      const int exit = outcome.run.exitCode;
      std::vector<std::string> found;
      const auto expect = [&](bool kept, const std::string& what) {
        if (!kept) found.push_back(what);
      };
      // A new file whose name the system refuses to remove stays, and the run says so.
      const bool removalRefused = name == "unlinkat" && fault.kind == Kind::Error && exit != 0;
      expect(outcome.listing == "FILES.IDX " || removalRefused, "left " + outcome.listing);
      if (fault.kind == Kind::Interrupt || fault.kind == Kind::Short) {
        expect(exit == 0 && outcome.index == clean.index, "not the sorted file after a harmless fault");
      } else if (exit == 0) {
        expect(outcome.index == clean.index, "exit 0 without the sorted file");
      } else {
        const unsigned number = fault.kind == Kind::Break ? 255 : Mapped(fault.error);
        expect(exit == int(number), "exit " + std::to_string(exit) + ", expected " + std::to_string(number));
        expect(outcome.index == scenario.before || IsWholeLinePrefix(outcome.index, clean.index),
               "neither the old file nor whole lines of the sorted one:\n" + outcome.index);
        const bool reported = outcome.run.err.ends_with(" (error " + std::to_string(number) + ")\n");
        expect(fault.kind == Kind::Break ? outcome.run.err.empty() : reported, "standard error: " + outcome.run.err);
      }
      for (const auto& problem : found) {
        problems.push_back("call " + std::to_string(call) + " " + name + "(" + target + ") " + plan + ": " + problem);
      }
    }
  }
  std::string shown;
  for (std::size_t i = 0; i < problems.size() && i < 100; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " broken promises:\n" << shown;
}

[[maybe_unused]] std::vector<std::string> ManyEntries(unsigned count) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < count; ++i) names.push_back("ENTRY" + std::to_string(i) + ".DAT");
  return names;
}

// Lines of every kind of end, an empty line, and text after a Ctrl-Z that is not written back.
const std::string Unsorted = "B.TXT       \r\nA.TXT       \nname with spaces\r\n\r\nPHOTO_2024_01.JPG\rC\x1Ajunk";

std::string ManyLines(unsigned count) {
  std::string text;
  for (unsigned i = count; i > 0; --i) text += "LINE" + std::to_string(i) + " of a file larger than one buffer\r\n";
  return text;
}

const std::vector<std::string> FewEntries = {"A.TXT", "B.TXT", "README", "PHOTO_2024_01.JPG", "name with spaces.txt"};

const Scenario SortFile{"SortFile", Command::Sort, Target::File, Unsorted, {}};
const Scenario SortFileOfTwoBuffers{"SortFileOfTwoBuffers", Command::Sort, Target::File, ManyLines(3000), {}};
const Scenario SortFileWithAnAttribute{"SortFileWithAnAttribute", Command::Sort, Target::File, Unsorted, {}, true};
// Large enough to be read by several threads at once.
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
                 "A.TXT       \r\nREADME      \r\n\x1Aold junk", FewEntries},
        Scenario{"UpdateStandardStreams", Command::Update, Target::Streams, "A.TXT       \r\n", FewEntries}, SortFile,
        SortFileOfTwoBuffers, SortFileWithAnAttribute,
        // Without the Ctrl-Z, so that standard input is read to its end.
        Scenario{"SortStandardStreams", Command::Sort, Target::Streams, Unsorted.substr(0, Unsorted.find('\x1A')), {}}),
    NameOf);

// The copy into the old file is a sort of a file's last resort.
INSTANTIATE_TEST_SUITE_P(SortFiles, RewriteInPlace,
                         testing::Values(SortFile, SortFileOfTwoBuffers, SortFileWithAnAttribute), NameOf);
#else
// Each run of these sorts megabytes: the slow set has them.
INSTANTIATE_TEST_SUITE_P(Large, FaultInjection, testing::Values(SortFileReadInParts, SortFileInRuns, UpdateFileInParts),
                         NameOf);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RewriteInPlace);
#endif

}  // namespace
