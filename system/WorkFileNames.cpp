// Work-file names: made from the index's name or identity, and recognised wherever a directory is listed.
#include "system/WorkFileNames.h"

#include "system/System.h"

namespace {

constexpr std::size_t NameMax = 255;
constexpr std::string_view RandomDigits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t RandomLength = 6;

std::string_view Suffix(WorkKind kind) {
  switch (kind) {
    case WorkKind::New: return "tolvenix-new";
    case WorkKind::Work: return "tolvenix-work";
    case WorkKind::Recovery: return "tolvenix-recovery";
  }
  return "";
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "A.B.C", each part all digits.
bool NumberedTail(std::string_view text) {
  const std::size_t first = text.find('.'), second = first == text.npos ? first : text.find('.', first + 1);
  if (second == text.npos || text.find('.', second + 1) != text.npos) return false;
  return AllDigits(text.substr(0, first)) && AllDigits(text.substr(first + 1, second - first - 1)) &&
         AllDigits(text.substr(second + 1));
}

// "A.B", each part all digits.
bool NumberedPair(std::string_view text) {
  const std::size_t dot = text.find('.');
  return dot != text.npos && AllDigits(text.substr(0, dot)) && AllDigits(text.substr(dot + 1));
}

// A fixed name beside an index, with or without its random tail: ".NAME.tolvenix-new" or ".NAME.tolvenix-new.Xy12ab".
bool IsBesideName(std::string_view name, std::string_view suffix) {
  const std::size_t dot = name.rfind('.');
  if (dot != name.npos && name.size() - dot - 1 == RandomLength &&
      name.find_first_not_of(RandomDigits, dot + 1) == name.npos && name.substr(0, dot).ends_with(suffix)) {
    name = name.substr(0, dot);
  }
  return name.size() > suffix.size() + 2 && name.front() == '.' && name.ends_with(suffix) &&
         name[name.size() - suffix.size() - 1] == '.';
}

}  // namespace

std::string NameBeside(WorkKind kind, std::string_view indexName, std::uint64_t device, std::uint64_t inode) {
  const std::string_view suffix = Suffix(kind);
  if (kind == WorkKind::Recovery) {
    return "." + std::string(suffix) + "." + std::to_string(device) + "." + std::to_string(inode);
  }
  // Room for the dots, the suffix and a random tail: a long index name gives up its end, never the suffix.
  const std::size_t room = NameMax - suffix.size() - 3 - RandomLength;
  return std::string(".").append(indexName.substr(0, room)).append(".").append(suffix);
}

std::string NameInTemporary(WorkKind kind, unsigned user, std::uint64_t first, std::uint64_t second) {
  return std::string(Suffix(kind)) + "." + std::to_string(user) + "." + std::to_string(first) + "." +
         std::to_string(second);
}

std::string WithRandomTail(std::string_view name, unsigned attempt) {
  std::uint64_t seed = System::ClockNanoseconds() * 2654435761u ^ std::uint64_t(System::ProcessId()) << 20 ^
                       (attempt + 1) * 0x9E3779B97F4A7C15ull;
  std::string random;
  for (std::size_t i = 0; i < RandomLength; ++i) {
    random += RandomDigits[seed % RandomDigits.size()];
    seed /= RandomDigits.size();
  }
  return std::string(name) + "." + random;
}

bool IsWorkFileName(std::string_view name) {
  // Every work file's name begins with a dot (beside the index) or with "tolvenix-" (in TMPDIR); the scan asks of
  // every entry, and nearly every one ends here.
  if (name.empty() || (name.front() != '.' && name.front() != 't')) return false;
  for (const WorkKind kind : {WorkKind::New, WorkKind::Work, WorkKind::Recovery}) {
    const std::string_view suffix = Suffix(kind);
    if (kind != WorkKind::Recovery && IsBesideName(name, suffix)) return true;
    // ".tolvenix-recovery.DEVICE.INODE" beside, "tolvenix-KIND.UID.DEVICE.INODE" in TMPDIR.
    const bool beside = name.starts_with('.');
    const std::string_view tail = name.substr(beside ? 1 : 0);
    if (tail.size() > suffix.size() + 1 && tail.starts_with(suffix) && tail[suffix.size()] == '.') {
      const std::string_view numbers = tail.substr(suffix.size() + 1);
      if (beside ? kind == WorkKind::Recovery && NumberedPair(numbers) : NumberedTail(numbers)) return true;
    }
  }
  return false;
}
