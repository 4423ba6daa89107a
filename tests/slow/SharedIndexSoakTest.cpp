// Shows, over many more meetings and larger directories than the quick set, that two runs at once on one index
// always end as one after the other would.
#include <gtest/gtest.h>

#include "tests/support/Meeting.h"

namespace {

constexpr int Repetitions = 100;
constexpr unsigned NamesA = 20000, NamesB = 15000;

TEST(SharedIndexSoak, TwoUpdates) {
  ExpectSerialOutcomes({"u", "F.IDX", "a/"}, {"u", "F.IDX", "b/"}, Repetitions, NamesA, NamesB);
}

TEST(SharedIndexSoak, UpdateAndSort) {
  ExpectSerialOutcomes({"u", "F.IDX", "a/"}, {"s", "F.IDX"}, Repetitions, NamesA, NamesB);
}

TEST(SharedIndexSoak, CreateAndUpdate) {
  ExpectSerialOutcomes({"i", "F.IDX", "a/"}, {"u", "F.IDX", "b/"}, Repetitions, NamesA, NamesB);
}

TEST(SharedIndexSoak, TwoSorts) { ExpectSerialOutcomes({"s", "F.IDX"}, {"s", "F.IDX"}, Repetitions, NamesA, NamesB); }

}  // namespace
