// Event numbers and date fields at the ends of the 32-bit range: no sum
// wraps; a user event past the range names no event and runs nothing, and a
// date whose fields cannot be a date is the conversion's runtime error.
#include "HostileCalls.h"
#include "MiscFixture.h"

namespace {

using hostile::Error;
using hostile::Quiet;

class MiscHostileArguments : public MiscBuiltinsTest {};

TEST_F(MiscHostileArguments, UserEventsPastTheRange)
{
    const hostile::Case cases[] = {
        Quiet("event_user", {2147483647.0}),
        Quiet("event_user", {2147483638.0}),  // 2^31 - 10: the first number past the range
        Quiet("event_user", {1e18}),
    };
    for (const hostile::Case& c : cases) hostile::Expect(c);
}

TEST_F(MiscHostileArguments, DateFieldsAtTheLimits)
{
    const char* invalid = "invalid date conversion";
    const hostile::Case cases[] = {
        Error("date_create_date", {2000.0, -2147483648.0, 1.0}, invalid),
        Error("date_create_datetime", {2000.0, -2147483648.0, 1.0, 0.0, 0.0, 0.0}, invalid),
        Error("date_create_date", {2147483647.0, 2147483647.0, 2147483647.0}, invalid),
        Error("date_create_datetime", {-2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0,
                                       -2147483648.0},
              invalid),
        Error("date_create_datetime", {2000.0, 1.0, 1.0, 2147483647.0, 2147483647.0, 2147483647.0}, invalid),
        hostile::Real("date_create_date", {1970.0, 1.0, 2.0}, NAN),  // a day in the local zone
    };
    for (const hostile::Case& c : cases) hostile::Expect(c);
}

} // namespace
