// Writes the benchmark's input files: index-like lines, lines sharing a long prefix, directories' names, and
// described indexes of those names, LF-ended, reproducibly.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

const char NameBytes[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
const char* const Words[] = {"report", "draft", "photos", "old", "backup", "notes", "final", "2024", "list", "copy"};

std::string Name(std::mt19937_64& random) {
  std::string name;
  const int stem = 1 + int(random() % 8);
  for (int i = 0; i < stem; ++i) name += NameBytes[random() % (sizeof NameBytes - 1)];
  const int extension = int(random() % 4);
  if (extension > 0) {
    name += '.';
    for (int i = 0; i < extension; ++i) name += NameBytes[random() % 26];
  }
  return name;
}

void Usage() {
  std::fputs("usage: MakeLines index|prefix|names COUNT [SEED] | described COUNT SEED WORDS EVERY\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Usage();
  const std::string kind = argv[1];
  const unsigned long long count = std::strtoull(argv[2], nullptr, 10);
  std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  // A described index: the names that "names" gives with the same seed, in the same order, each padded to the
  // 12-character field, and every EVERY-th line with a description of WORDS words.
  const int words = kind == "described" && argc > 5 ? std::atoi(argv[4]) : 0;
  const unsigned long long every = kind == "described" && argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0;
  if (kind == "described" && every == 0) Usage();
  std::mt19937_64 wording(7);
  std::string line;
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  const std::string prefix = "/srv/archive/projects/2026/common-prefix/";  // 40 bytes
  for (unsigned long long i = 0; i < count; ++i) {
    if (kind == "index") {
      // Names of the 8.3 kind padded to the 12-character field, half of them with a description.
      line = Name(random);
      line.resize(12, ' ');
      if (random() % 2 == 0) {
        const int words = 1 + int(random() % 6);
        for (int w = 0; w < words; ++w) (line += ' ') += Words[random() % 10];
      }
    } else if (kind == "prefix") {
      line = prefix + Name(random) + std::to_string(random() % 100000);
    } else if (kind == "names") {
      // Distinct file names for a directory: a running number keeps them apart.
      line = Name(random) + "-" + std::to_string(i);
    } else if (kind == "described") {
      line = Name(random) + "-" + std::to_string(i);
      if (line.size() < 12) line.resize(12, ' ');
      if (i % every == 0) {
        for (int w = 0; w < words; ++w) (line += ' ') += Words[wording() % 10];
      }
    } else {
      Usage();
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
