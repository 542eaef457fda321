// The conditions of the restart with large heap pages: which GLIBC_TUNABLES
// value the restart sets, and which kernel mode makes it worth while.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/HugePages.h"

namespace {

struct TunablesCase {
    const char* name;
    const char* current;   // null: the variable is not set
    const char* expected;  // empty: no restart
};

std::ostream& operator<<(std::ostream& out, const TunablesCase& c) { return out << c.name; }

class TunablesForTheRestart : public testing::TestWithParam<TunablesCase> {};

TEST_P(TunablesForTheRestart, AddsTheTunableOnlyWhereNoneIsSet) {
    const TunablesCase& c = GetParam();
    EXPECT_EQ(tunablesWithHugePages(c.current), c.expected);
}

// clang-format off
const TunablesCase tunablesCases[] = {
    {"NotSet",                nullptr,                                        "glibc.malloc.hugetlb=1"},
    {"Empty",                 "",                                             "glibc.malloc.hugetlb=1"},
    {"OthersKept",            "glibc.malloc.arena_max=2",                     "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
    {"UserChoseSmallPages",   "glibc.malloc.hugetlb=0",                       ""},
    {"UserChoseLargePages",   "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", ""},
    {"SetBetweenOthers",      "a.b=1:glibc.malloc.hugetlb=2:c.d=3",           ""},
    // Only the name itself counts, not a longer one that starts with it.
    {"LongerNameIsAnother",   "glibc.malloc.hugetlbx=0",                      "glibc.malloc.hugetlbx=0:glibc.malloc.hugetlb=1"},
    {"NameAsAValueIsNot",     "x.y=glibc.malloc.hugetlb=0",                   "x.y=glibc.malloc.hugetlb=0:glibc.malloc.hugetlb=1"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(HugePages, TunablesForTheRestart, testing::ValuesIn(tunablesCases),
                         [](const testing::TestParamInfo<TunablesCase>& info) { return std::string(info.param.name); });

TEST(HugePages, RestartsOnlyWhereLargePagesComeOnRequest) {
    EXPECT_TRUE(largePagesOnRequestOnly("always [madvise] never\n"));
    EXPECT_FALSE(largePagesOnRequestOnly("[always] madvise never\n"));
    EXPECT_FALSE(largePagesOnRequestOnly("always madvise [never]\n"));
    // No such file: a kernel without large pages.
    EXPECT_FALSE(largePagesOnRequestOnly(""));
}

}  // namespace
