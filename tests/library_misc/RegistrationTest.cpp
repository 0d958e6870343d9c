// The family registers its 99 builtins in its fixed order (events, the 21
// external-call builtins, window and debug, alarms, variables, clipboard,
// dates), each with its argument count, and 78 under "-ext"; and
// show_debug_overlay sets and clears the frame-rate bit of the overlay.
#include "MiscFixture.h"

#include "core/CoreSettings.h"
#include "net/DebugOverlay.h"

namespace {

// One expected registration: the name to look up and the argument count stored with it. The count
// is compared as it stands, so -1 for external_define and external_call has to come back as -1.
struct Entry {
    const char* name;
    int argc;
};

// The position in this table is itself part of the expectation: CheckOrder walks it from top to
// bottom and wants consecutive ids, so a new builtin must be inserted where it is registered, not
// appended at the end.
const Entry kOrder[] = {
    {"event_inherited", 0}, {"event_perform", 2}, {"event_user", 1}, {"event_perform_object", 3},
    {"external_define", -1}, {"external_call", -1}, {"external_free", 1}, {"external_define0", 3},
    {"external_define1", 4}, {"external_define2", 5}, {"external_define3", 6}, {"external_define4", 7},
    {"external_define5", 3}, {"external_define6", 3}, {"external_define7", 3}, {"external_define8", 3},
    {"external_call0", 1}, {"external_call1", 2}, {"external_call2", 3}, {"external_call3", 4},
    {"external_call4", 5}, {"external_call5", 6}, {"external_call6", 7}, {"external_call7", 8},
    {"external_call8", 9}, {"window_handle", 0}, {"window_device", 0}, {"show_debug_message", 1},
    {"show_debug_overlay", 1}, {"set_program_priority", 1}, {"set_application_title", 1}, {"alarm_set", 2},
    {"alarm_get", 1}, {"variable_global_exists", 1}, {"variable_global_get", 1}, {"variable_global_array_get", 2},
    {"variable_global_array2_get", 3}, {"variable_global_set", 2}, {"variable_global_array_set", 3},
    {"variable_global_array2_set", 4}, {"variable_local_exists", 1}, {"variable_local_get", 1},
    {"variable_local_array_get", 2}, {"variable_local_array2_get", 3}, {"variable_local_set", 2},
    {"variable_local_array_set", 3}, {"variable_local_array2_set", 4}, {"clipboard_has_text", 0},
    {"clipboard_set_text", 1}, {"clipboard_get_text", 0}, {"date_current_datetime", 0}, {"date_current_date", 0},
    {"date_current_time", 0}, {"date_create_datetime", 6}, {"date_create_date", 3}, {"date_create_time", 3},
    {"date_valid_datetime", 6}, {"date_valid_date", 3}, {"date_valid_time", 3}, {"date_inc_year", 2},
    {"date_inc_month", 2}, {"date_inc_week", 2}, {"date_inc_day", 2}, {"date_inc_hour", 2},
    {"date_inc_minute", 2}, {"date_inc_second", 2}, {"date_get_year", 1}, {"date_get_month", 1},
    {"date_get_week", 1}, {"date_get_day", 1}, {"date_get_hour", 1}, {"date_get_minute", 1},
    {"date_get_second", 1}, {"date_get_weekday", 1}, {"date_get_day_of_year", 1}, {"date_get_hour_of_year", 1},
    {"date_get_minute_of_year", 1}, {"date_get_second_of_year", 1}, {"date_year_span", 2}, {"date_month_span", 2},
    {"date_week_span", 2}, {"date_day_span", 2}, {"date_hour_span", 2}, {"date_minute_span", 2},
    {"date_second_span", 2}, {"date_compare_datetime", 2}, {"date_compare_date", 2}, {"date_compare_time", 2},
    {"date_date_of", 1}, {"date_time_of", 1}, {"date_datetime_string", 1}, {"date_date_string", 1},
    {"date_time_string", 1}, {"date_days_in_month", 1}, {"date_days_in_year", 1}, {"date_leap_year", 1},
    {"date_is_today", 1}, {"date_set_timezone", 1}, {"date_get_timezone", 0},
};
// Ties the table to the totals in the test below: 99 entries, of which 21 begin with "external_",
// leave 78 when those are switched off.
static_assert(std::size(kOrder) == 99);

class Registration : public MiscBuiltinsTest {
protected:
    void TearDown() override
    {
        // The table every other test uses.
        Code_Function_Free();
        // The registration test ends with this flag true. It has to be cleared before
        // InitTQLFunctions runs, or the rebuilt table would lack the external builtins for the
        // tests that follow.
        g_CoreSettings.externalCallsOff = false;
        InitTQLFunctions();
        MiscBuiltinsTest::TearDown();
    }
    // Checks that the family's entries follow one another in order; returns
    // how many were found.
    static int CheckOrder(bool withExternals)
    {
        // A last of -1 means that no entry has been found yet; ids are compared only from the
        // second found entry on.
        int found = 0, last = -1;
        for (const Entry& e : kOrder) {
            // rfind with position 0 can match only at the start of the name, so this is a prefix
            // test.
            const bool external = std::string(e.name).rfind("external_", 0) == 0;
            int id = -1;
            const bool present = Code_Function_Find(e.name, &id);
            EXPECT_EQ(present, withExternals || !external) << e.name;
            if (!present) continue;
            // The first entry found is compared with itself, so the family may start at any id.
            // Skipped externals leave last alone: without them, window_handle must come directly
            // after event_perform_object.
            EXPECT_EQ(id, last < 0 ? id : last + 1) << e.name;
            const char* name = nullptr;
            BuiltinHandler handler = nullptr;
            // Neither start value is one the table expects (argc is at least -1, flag is 0 or 1),
            // so a lookup that left them unwritten fails the checks below.
            int argc = -2, flag = -1;
            Code_Function_GetInfo(id, &name, &handler, &argc, &flag);
            EXPECT_EQ(argc, e.argc) << e.name;
            EXPECT_EQ(flag, external ? 1 : 0) << e.name;
            last = id;
            ++found;
        }
        return found;
    }
};

TEST_F(Registration, NinetyNineInOrderAndSeventyEightUnderExt)
{
    // The table is emptied before each registration, so entries from the fixture's or the previous
    // pass cannot satisfy the lookups. The second pass matters here, as leftover externals would
    // be found although the flag turns them off.
    Code_Function_Free();
    InitTQLFunctions();
    EXPECT_EQ(CheckOrder(true), 99);
    Code_Function_Free();
    g_CoreSettings.externalCallsOff = true;
    InitTQLFunctions();
    EXPECT_EQ(CheckOrder(false), 78);
}

TEST_F(Registration, DebugOverlaySetsAndClearsTheFrameRateBit)
{
    // Starts with another bit already set: a builtin that overwrote the whole word instead of
    // changing its own bit would lose the 1 and fail one of the two checks.
    g_DebugOverlayFlags = 1;
    Call("show_debug_overlay", {1.0});
    EXPECT_EQ(g_DebugOverlayFlags, 1u | kDebugOverlayFrameRate);
    Call("show_debug_overlay", {0.0});
    EXPECT_EQ(g_DebugOverlayFlags, 1u);
}

} // namespace
