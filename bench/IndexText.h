// The text the micro-benchmarks of an index's lines read: a million names as create writes them, a name padded to
// 12 characters, CR LF, none with a blank in it.
#pragma once

#include <random>
#include <string>

inline const std::string& IndexOfAMillionNames() {
  static const std::string text = [] {
    std::mt19937 random(1);
    std::string all;
    for (int i = 0; i < 1000000; ++i) {
      std::string name(4 + random() % 12, 'a');
      for (char& c : name) c = char('a' + random() % 26);
      if (name.size() < 12) name.append(12 - name.size(), ' ');
      all += name + "\r\n";
    }
    return all;
  }();
  return text;
}
