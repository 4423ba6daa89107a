// Shows, over many more meetings and larger directories than the quick set, that two runs at once on one index
// always end as one after the other would.
#include <gtest/gtest.h>

#include "tests/support/Meeting.h"

namespace {

constexpr int Repetitions = 100;
constexpr unsigned NamesA = 20000, NamesB = 15000;

class Meet : public testing::TestWithParam<Meeting> {};

TEST_P(Meet, EndAsOneAfterTheOther) {
  ExpectSerialOutcomes(GetParam().first, GetParam().second, Repetitions, NamesA, NamesB);
}

INSTANTIATE_TEST_SUITE_P(SharedIndexSoak, Meet, testing::ValuesIn(Meetings()),
                         [](const testing::TestParamInfo<Meeting>& info) { return std::string(info.param.name); });

}  // namespace
