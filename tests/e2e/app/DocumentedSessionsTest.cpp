// Shows that the README and the documents under docs/ show what the built tool does: each block of "$ " lines runs
// in one shell at a terminal, as a person types it, and prints exactly what the block shows; and each command and
// message that the README's text quotes is one that a block runs or shows.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/OtherEnd.h"
#include "tests/support/TempDir.h"

namespace {

struct Session {
  std::string document;
  std::size_t line = 0;  // where the block begins, counted from 1
  std::vector<std::string> commands;
  std::vector<std::string> shown;  // what each command prints, as the block shows it
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The blocks between ``` lines that begin with a command.
std::vector<Session> SessionsOf(const std::string& document) {
  std::vector<Session> sessions;
  const std::vector<std::string> lines = LinesOf(ReadWholeFile(std::string(TOLVENIX_SOURCE_DIR) + "/" + document));
  bool inBlock = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock;
      if (inBlock) sessions.push_back({document, i + 1, {}, {}});
      if (!inBlock && sessions.back().commands.empty()) sessions.pop_back();
    } else if (inBlock && line.rfind("$ ", 0) == 0) {
      sessions.back().commands.push_back(line.substr(2));
      sessions.back().shown.emplace_back();
    } else if (inBlock && !sessions.back().commands.empty()) {
      sessions.back().shown.back() += line + "\n";
    }
  }
  return sessions;
}

// What a terminal shows of bytes written to it: a CR returns to the row's start and a backspace a column, where
// later text overwrites the row, as the status line is drawn and taken away (on a loaded machine, even in runs of a
// moment); spaces at a row's end show as nothing.
std::string AsShown(const std::string& bytes) {
  std::string shown, row;
  std::size_t column = 0;
  auto endRow = [&] {
    row.erase(row.find_last_not_of(' ') + 1);
    shown += row + "\n";
    row.clear();
    column = 0;
  };
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      column -= column > 0;
    } else if (c == '\n') {
      endRow();
    } else {
      if (column < row.size()) {
        row[column] = c;
      } else {
        row += c;
      }
      ++column;
    }
  }
  if (!row.empty()) endRow();
  return shown;
}

std::string TrimmedEnds(std::string text) {
  std::string trimmed;
  for (const std::string& line : LinesOf(text)) trimmed += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  return trimmed;
}

// Runs a session's commands in one bash, standard output and error a terminal, standard input nothing, in a
// directory where "tolvenix" and "./build/tolvenix" are the built tool and TMPDIR is its own; returns what each
// command printed, as the terminal shows it.
std::vector<std::string> RunAtATerminal(const Session& session, const TempDir& place) {
  std::string script;
  for (std::size_t i = 0; i < session.commands.size(); ++i) {
    script += "printf '\\036%d\\n' " + std::to_string(i) + "; " + session.commands[i] + "\n";
  }
  Terminal terminal;
  const std::string path = place.PathOf("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(terminal.slave, 1) < 0 || dup2(terminal.slave, 2) < 0) _exit(125);
    if (chdir(place.path.c_str()) != 0) _exit(125);
    setenv("PATH", path.c_str(), 1);
    setenv("TMPDIR", place.PathOf("tmp").c_str(), 1);
    unsetenv("BASH_ENV");
    execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(terminal.slave);
  terminal.slave = -1;
  std::string bytes;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (char buffer[4096];;) {
    pollfd ready{terminal.master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > limit) {
      kill(-child, SIGKILL);
      ADD_FAILURE() << session.document << ":" << session.line << ": the session did not end within a minute";
      break;
    }
    if (poll(&ready, 1, 1000) <= 0) continue;
    const ssize_t got = read(terminal.master, buffer, sizeof buffer);
    // A terminal whose other side every process has closed reads as an input/output error.
    if (got <= 0 && !(got < 0 && errno == EINTR)) break;
    if (got > 0) bytes.append(buffer, std::size_t(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::vector<std::string> printed(session.commands.size());
  long current = -1;
  for (const std::string& line : LinesOf(AsShown(bytes))) {
    if (!line.empty() && line[0] == '\036') {
      current = std::strtol(line.c_str() + 1, nullptr, 10);
    } else if (current >= 0 && std::size_t(current) < printed.size()) {
      printed[std::size_t(current)] += line + "\n";
    }
  }
  return printed;
}

std::vector<Session> AllSessions() {
  std::vector<Session> sessions = SessionsOf("README.md");
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TOLVENIX_SOURCE_DIR) + "/docs")) {
    if (entry.path().extension() != ".md") continue;
    for (Session& session : SessionsOf("docs/" + entry.path().filename().string())) sessions.push_back(session);
  }
  return sessions;
}

TEST(DocumentedSessions, PrintWhatTheyShow) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << "the sessions run at a terminal: " << why;
  const std::vector<Session> sessions = AllSessions();
  ASSERT_GE(sessions.size(), 8u) << "the README's sessions were not found";
  for (const Session& session : sessions) {
    const TempDir place;
    std::filesystem::create_directory(place.PathOf("bin"));
    std::filesystem::create_directory(place.PathOf("build"));
    std::filesystem::create_directory(place.PathOf("tmp"));
    std::filesystem::create_symlink(TOLVENIX_BINARY, place.PathOf("bin/tolvenix"));
    std::filesystem::create_symlink(TOLVENIX_BINARY, place.PathOf("build/tolvenix"));
    const std::vector<std::string> printed = RunAtATerminal(session, place);
    for (std::size_t i = 0; i < session.commands.size(); ++i) {
      EXPECT_EQ(printed[i], TrimmedEnds(session.shown[i]))
          << session.document << ":" << session.line << ": $ " << session.commands[i];
    }
  }
}

// The text's inline code that is a command of the tool, or a line that it prints, in the README.
std::vector<std::string> QuotedInText(const std::string& document) {
  std::vector<std::string> quoted;
  bool inBlock = false;
  for (const std::string& line : LinesOf(ReadWholeFile(std::string(TOLVENIX_SOURCE_DIR) + "/" + document))) {
    if (line.rfind("```", 0) == 0) inBlock = !inBlock;
    if (inBlock || line.rfind("    ", 0) == 0) continue;
    for (std::size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
      const std::size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      const std::string span = line.substr(open + 1, close - open - 1);
      if (span.rfind("tolvenix ", 0) == 0 || span.rfind("tolvenix: ", 0) == 0 || span.rfind("Runtime error", 0) == 0) {
        quoted.push_back(span);
      }
      open = close;
    }
  }
  return quoted;
}

TEST(DocumentedSessions, TheReadmesTextQuotesOnlyWhatASessionRunsOrShows) {
  const std::vector<Session> sessions = SessionsOf("README.md");
  std::string everything;
  for (const Session& session : sessions) {
    for (std::size_t i = 0; i < session.commands.size(); ++i)
      everything += session.commands[i] + "\n" + session.shown[i];
  }
  for (const std::string& quoted : QuotedInText("README.md")) {
    EXPECT_NE(everything.find(quoted), std::string::npos)
        << "README.md quotes what no session runs or shows: " << quoted;
  }
}

}  // namespace
