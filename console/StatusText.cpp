// The words of the status line and their fitting to a width.
#include "console/StatusText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "console/StandardError.h"

namespace {

// Fewer characters of a name than this say too little of it: the line leaves the name out instead.
constexpr std::size_t ShortestNameTail = 8;

// How the line shows the name: whole, its last characters after "...", or not at all; whether "tolvenix: " begins
// the line, and whether the rate ends it.
struct Shape {
  bool prefix = true;
  std::size_t nameCharacters = ~std::size_t(0);  // at most this many characters of the name
  bool rate = true;                              // the rate after the amount, "(1.1 GB/s)"
};

bool BeginsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Text added to a StatusText, cut where its buffer is full.
struct Writer {
  StatusText& text;

  Writer& Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(text.bytes + text.length, sizeof text.bytes - text.length, format, arguments);
    va_end(arguments);
    if (n > 0) text.length = std::min(text.length + std::size_t(n), sizeof text.bytes - 1);
    return *this;
  }
  // "812 MB", "2.1 GB", "4 kB": a size as people read it, in the decimal units that disks are sold and files are
  // shown in by most tools (1 MB is 1,000,000 bytes), cut down, never rounded up past what was done.
  Writer& Size(std::uint64_t bytes) {
    using Count = unsigned long long;
    if (bytes >= 10'000'000'000) return Add("%llu GB", Count(bytes / 1'000'000'000));
    if (bytes >= 1'000'000'000)
      return Add("%llu.%llu GB", Count(bytes / 1'000'000'000), Count(bytes / 100'000'000 % 10));
    if (bytes >= 1'000'000) return Add("%llu MB", Count(bytes / 1'000'000));
    return Add("%llu kB", Count(bytes / 1'000));
  }
  Writer& Count(std::uint64_t count) {
    char marked[CountBytes];
    return Add("%.*s", int(MarkThousands(marked, count)), marked);
  }
  // The words that lead to the name, and the name as the shape has it: "reading 'BIG.IDX'", "reading '...BIG.IDX'"
  // or "reading" alone. The standard streams are named whole or not at all.
  Writer& Name(const char* words, std::string_view name, const Shape& shape) {
    if (shape.nameCharacters == 0) return *this;
    if (name.empty()) return Add("%sthe standard streams", words);
    if (Characters(name) <= shape.nameCharacters) return Add("%s'%.*s'", words, int(name.size()), name.data());
    // Its last characters: the end of a path says most of which file it is.
    std::size_t from = name.size();
    for (std::size_t kept = 0; from > 0 && kept < shape.nameCharacters;) kept += BeginsCharacter(name[--from]);
    return Add("%s'...%.*s'", words, int(name.size() - from), name.data() + from);
  }
};

// What the line says in that shape; false when there is nothing to say.
bool Compose(StatusText& text, const StatusFacts& facts, const Shape& shape) {
  text.length = 0;
  Writer line{text};
  const double rate = shape.rate && facts.seconds > 0.2 ? double(facts.done) / facts.seconds : 0;
  const auto amount = [&](const char* verb, const char* words) {
    line.Add("%s", verb).Name(words, facts.name, shape).Add(": ").Size(facts.done);
    if (facts.total > 0) line.Add(" of ").Size(facts.total);
    if (rate > 0) line.Add(" (").Size(std::uint64_t(rate)).Add("/s)");
  };
  if (facts.step == Step::None) return false;
  if (shape.prefix) line.Add("tolvenix: ");
  switch (facts.step) {
    case Step::None: break;
    case Step::Waiting:
      line.Add("waiting for another run").Name(" that holds ", facts.name, shape).Add(": %.0f s", facts.seconds);
      break;
    case Step::Reading: amount("reading", " "); break;
    case Step::Sorting:
      line.Add("sorting the ").Count(facts.total).Add(" lines").Name(" of ", facts.name, shape);
      break;
    case Step::Scanning:
      line.Add("scanning").Name(" ", facts.name, shape).Add(": ").Count(facts.done).Add(" entries");
      if (rate > 0) line.Add(" (").Count(std::uint64_t(rate)).Add(" a second)");
      break;
    case Step::Writing: amount("writing", " "); break;
    case Step::Merging: amount("merging the runs", " of "); break;
    case Step::Dealing: amount("dealing into parts the keys", " of "); break;
    case Step::Parts:
      line.Add("listing").Name(" ", facts.name, shape).Add(" in parts: part ");
      line.Count(std::min(facts.done + 1, facts.total)).Add(" of ").Count(facts.total);
      break;
  }
  text.width = Characters({text.bytes, text.length});
  return true;
}

}  // namespace

std::size_t Characters(std::string_view text) {
  return std::size_t(std::count_if(text.begin(), text.end(), BeginsCharacter));
}

bool FitStatus(StatusText& text, const StatusFacts& facts, std::size_t room) {
  const std::size_t nameCharacters = Characters(facts.name);
  for (const bool prefix : {true, false}) {
    if (!Compose(text, facts, Shape{prefix})) return false;
    if (text.width <= room) return true;
    // The name's last characters after "...", where enough of them fit; the rest of the line stays.
    const std::size_t others = text.width - nameCharacters + 3;
    if (!facts.name.empty() && room >= others + ShortestNameTail && room - others < nameCharacters) {
      return Compose(text, facts, Shape{prefix, room - others});
    }
  }
  if (Compose(text, facts, Shape{false, 0}); text.width <= room) return true;
  Compose(text, facts, Shape{false, 0, false});
  // A terminal narrower than the amount itself: what does not fit is cut at a character's start.
  std::size_t bytes = 0;
  for (std::size_t kept = 0; bytes < text.length; ++bytes) {
    if (BeginsCharacter(text.bytes[bytes]) && kept++ == room) break;
  }
  text.length = bytes;
  text.width = std::min(text.width, room);
  return true;
}
