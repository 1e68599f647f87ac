// The date check judged by Python's datetime.date on random dates of 1899-2100.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "validate_fixture.h"
#include "velnomar/project/validate.h"

namespace velnomar::project {
namespace {

namespace ts = velnomar::testsupport;

// Reads "y m d" lines and prints 1 for a date the disc may carry, else 0: the
// whole date 0, or a year of 1900-2099 with a month of 0-12 and day 0, or a
// calendar date that datetime.date accepts.
constexpr const char* kOracle = R"(import datetime, sys
for line in sys.stdin:
    y, m, d = map(int, line.split())
    if y == m == d == 0:
        ok = True
    elif not 1900 <= y <= 2099:
        ok = False
    elif d == 0:
        ok = 0 <= m <= 12
    else:
        try:
            datetime.date(y, m, d)
            ok = True
        except ValueError:
            ok = False
    print(1 if ok else 0)
)";

TEST(DateOracle, AgreesWithPythonOnRandomDates) {
  if (!ts::have_program("python3")) {
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << "python3 is missing";
    GTEST_SKIP() << "python3 is not on PATH";
  }
  std::mt19937 rng(20240229);
  std::uniform_int_distribution<int> year(1899, 2100), month(0, 13), day(0, 32);
  std::vector<DateYmd> dates;
  std::ostringstream input;
  for (int i = 0; i < 5000; ++i) {
    // Mostly real calendar ranges, with the month and day zeros and overflows mixed in.
    DateYmd d{std::uint16_t(year(rng)), std::uint8_t(month(rng)), std::uint8_t(day(rng))};
    if (i % 97 == 0) d = DateYmd{0, 0, 0};
    dates.push_back(d);
    input << d.year << ' ' << int(d.month) << ' ' << int(d.day) << '\n';
  }
  const auto r = ts::run({"python3", "-c", kOracle}, input.str());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream verdicts(r.out);
  Project p = fixture::valid_project();
  int agreed = 0;
  for (const DateYmd& d : dates) {
    int expected = -1;
    verdicts >> expected;
    p.date = d;
    const bool ok = check_project(p).has_value();
    EXPECT_EQ(ok, expected == 1) << d.year << '-' << int(d.month) << '-' << int(d.day);
    agreed += ok == (expected == 1);
  }
  EXPECT_EQ(agreed, 5000);
}

}  // namespace
}  // namespace velnomar::project
