// Work-file names: made from the index's name and identity and the user, so that the next run can make them again.
#include "workfiles/WorkFileNames.h"

#include "system/Paths.h"
#include "system/System.h"

namespace {

constexpr std::string_view RandomDigits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t TagLength = 16;

std::string_view Suffix(WorkKind kind) {
  switch (kind) {
    case WorkKind::New: return "tolvenix-new";
    case WorkKind::Work: return "tolvenix-work";
    case WorkKind::Recovery: return "tolvenix-recovery";
  }
  return "";
}

std::uint64_t Mix(std::uint64_t value) {
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

}  // namespace

std::string WorkTag(const FileIdentity& index, unsigned user) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::uint64_t tag = Mix(Mix(Mix(index.device ^ 0x746F6C76656E6978ull) ^ index.inode) ^ user);
  std::string text(TagLength, '0');
  for (std::size_t i = 0; i < TagLength; ++i, tag >>= 4) text[i] = Hex[tag & 15];
  return text;
}

std::string NameBeside(WorkKind kind, std::string_view indexName, const FileIdentity& index, unsigned user) {
  const std::string_view suffix = Suffix(kind);
  if (kind == WorkKind::Recovery) {
    return "." + std::string(suffix) + "." + std::to_string(index.device) + "." + std::to_string(index.inode);
  }
  // Room for the dots, the suffix, the tag and a random tail: a long index name gives up its end, never the rest.
  const std::size_t room = LongestName - suffix.size() - 4 - 2 * TagLength;
  // Appended, not added: GCC 12 warns of an overlap that cannot happen in a chain of + that starts with a literal.
  return std::string(".")
      .append(indexName.substr(0, room))
      .append(".")
      .append(suffix)
      .append(".")
      .append(WorkTag(index, user));
}

std::string NameInTemporary(WorkKind kind, const FileIdentity& index, unsigned user) {
  const std::string start = std::string(Suffix(kind)) + "." + std::to_string(user) + ".";
  if (kind == WorkKind::Recovery) return start + std::to_string(index.device) + "." + std::to_string(index.inode);
  return start + WorkTag(index, user);
}

std::string NameOfRunInTemporary() {
  static unsigned made = 0;
  return std::string(Suffix(WorkKind::Work)) + "." + std::to_string(System::UserId()) + "." +
         std::to_string(System::ProcessId()) + "." + std::to_string(made++);
}

std::string WithRandomTail(std::string_view name, unsigned attempt) {
  std::uint64_t seed = Mix(System::ClockNanoseconds() ^ std::uint64_t(System::ProcessId()) << 32 ^ attempt);
  std::string random;
  for (std::size_t i = 0; i < TagLength; ++i) {
    if (i == 10) seed = Mix(seed);
    random += RandomDigits[seed % RandomDigits.size()];
    seed /= RandomDigits.size();
  }
  return std::string(name) + "." + random;
}
