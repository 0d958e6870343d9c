// The Date object as a script reaches it: the constructor's three forms,
// Date.now through an injected wall clock, Date.UTC and Date.parse with
// their argument rules, toISOString (and its refusals), the unimplemented
// methods, and the shape the set-up leaves.
#include "JSStdObjectsFixture.h"

#include "FixedWallClock.h"
#include "core/Timing.h"
#include "js/JS_Date.h"

#include <cmath>

class DateObject : public StdObjectsTest {
protected:
    RValue Construct(std::initializer_list<RValue> arguments)
    {
        std::vector<RValue> args(arguments);
        RValue result = RValue_MakeUndefined();
        JS_Date_Construct(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Release(a);
        m_kept.push_back(result);
        return result;
    }
    double TimeOf(const RValue& date)
    {
        const RValue* p = JS_OwnPrimitive(date.pObj);
        return p ? p->val : -12345;
    }
    std::string ISO(const RValue& date) { return Text(Call(JS_Date_ToISOString, date, {})); }
};

TEST_F(DateObject, ConstructorForms)
{
    FixedWallClock clock(1434112200999999);
    Timing_SetSource(&clock);
    RValue now = Construct({});
    Timing_SetSource(nullptr);
    EXPECT_EQ(TimeOf(now), 1434112200000);
    EXPECT_STREQ(JS_ClassOf(now.pObj), "Date");
    EXPECT_EQ(JS_PrototypeOf(now.pObj), g_JSDatePrototype);
    // One number: kept unclipped.
    EXPECT_EQ(TimeOf(Construct({Num(1e300)})), 1e300);
    EXPECT_EQ(TimeOf(Construct({Num(1234.5)})), 1234.5);
    // One string: parsed.
    EXPECT_EQ(ISO(Construct({Str("2015-06-01T12:30:00.250+02:00")})), "2015-06-01T10:30:00.250Z");
    EXPECT_EQ(TimeOf(Construct({Str("June 2015")})), 0);
    // Two or more: UTC fields, clipped; years 0 to 99 are 1900's.
    EXPECT_EQ(ISO(Construct({Num(99), Num(0)})), "1999-01-01T00:00:00.000Z");
    EXPECT_EQ(ISO(Construct({Num(2000), Num(1), Num(29), Num(23), Num(59), Num(59), Num(999)})),
              "2000-02-29T23:59:59.999Z");
    EXPECT_TRUE(std::isnan(TimeOf(Construct({Num(275760), Num(8), Num(13), Num(0), Num(0), Num(0), Num(1)}))));
}

TEST_F(DateObject, NowUTCAndParse)
{
    FixedWallClock clock(-1500000);
    Timing_SetSource(&clock);
    RValue r = RValue_MakeUndefined();
    JS_Date_Now(r, nullptr, nullptr, 0, nullptr);
    Timing_SetSource(nullptr);
    EXPECT_EQ(r.val, -2000);
    struct Case {
        std::vector<double> args;
        double time;
    };
    const Case kUTC[] = {
        {{}, -2208988800000.0},  // departure: Date.UTC() is 1900-01-01
        {{99, 0}, 915148800000.0},
        {{2015, 5, 1, 12, 30, 0, 250}, 1433161800250.0},
        {{2000, 12}, 978307200000.0},
        {{1970, 0, 1, 0, 0, 0, -1.5}, -2},  // departure: each part floored
    };
    for (const Case& c : kUTC) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Num(d));
        JS_Date_UTC(r, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        EXPECT_EQ(r.val, c.time) << c.args.size();
    }
    RValue text = Str("2015-06-01T12:30:00.250+02:00");
    JS_Date_Parse(r, nullptr, nullptr, 1, &text);
    EXPECT_EQ(r.val, 1433154600250.0);
    RValue_Release(text);
    text = Str("not a date");
    JS_Date_Parse(r, nullptr, nullptr, 1, &text);
    EXPECT_EQ(r.val, 0);  // departure: the defaults, not NaN
    RValue_Release(text);
    JS_Date_Parse(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 0);
    RValue_Release(r);
}

TEST_F(DateObject, ToISOString)
{
    EXPECT_EQ(ISO(Construct({Num(0)})), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(ISO(Construct({Num(951782400000.0)})), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(ISO(Construct({Num(1234)})), "1970-01-01T00:00:01.234Z");
    EXPECT_EQ(ISO(Construct({Num(-1)})), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(ISO(Construct({Num(-62198755200000.0)})), "-000001-01-01T00:00:00.000Z");
    // Without a date: the Part's RangeError on Date.prototype itself, the
    // standard's RangeError for a time value that names no date.
    Call(JS_Date_ToISOString, JS_MakeObjectValue(g_JSDatePrototype), {});
    EXPECT_EQ(Thrown(), "RangeError: NoMessage");
    // Departure: one argument is read by the runner's real reader, which
    // takes a NaN or an infinity as 0 (the standard keeps NaN).
    EXPECT_EQ(TimeOf(Construct({Num(NAN)})), 0);
    EXPECT_EQ(TimeOf(Construct({Num(-INFINITY)})), 0);
    for (double t : {1e300, -1e300, 8.64e15 + 1, -8.64e15 - 1}) {
        ISO(Construct({Num(t)}));
        EXPECT_EQ(Thrown(), "RangeError: Invalid time value") << t;
    }
    RValue invalid = Construct({Num(275760), Num(8), Num(14)});
    Call(JS_Date_ToISOString, invalid, {});
    EXPECT_EQ(Thrown(), "RangeError: Invalid time value");
    // A Number object's number is taken as a time value.
    EXPECT_EQ(Text(CallOnNumber(JS_Date_ToISOString, 1234, {})), "1970-01-01T00:00:01.234Z");
}

TEST_F(DateObject, EveryOtherMethodIsUnimplemented)
{
    static const char* const kMethods[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
        "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
        "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
        "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime",
        "setMilliseconds", "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes",
        "setHours", "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear",
        "setUTCFullYear", "toUTCString", "toJSON"};
    RValue date = Construct({Num(0)});
    for (const char* name : kMethods) {
        RValue f = Get(g_JSDatePrototype, name);
        ASSERT_TRUE(JS_IsCallable(f)) << name;
        EXPECT_EQ(JS_FindOwnNode(g_JSDatePrototype, name)->value.flags, kJSConfigurable | kJSWritable);
        RValue r = RValue_MakeUndefined();
        JS_Call(date.pObj, &r, f.pObj, 0, nullptr);
        EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function") << name;
        RValue_Release(r);
    }
    // Converting a Date to a primitive calls toString first, which throws.
    RValue text = RValue_MakeUndefined();
    JS_ToString(&text, date);
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    RValue_Release(text);
    // Date called as a function converts its date, so it throws too.
    RValue r = RValue_MakeUndefined();
    JS_Date_Call(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    RValue_Release(r);
}

TEST_F(DateObject, SetUpShape)
{
    NXObjectBase* ctor = GetObject(m_global, "Date");
    ASSERT_NE(ctor, nullptr);
    EXPECT_EQ(Get(ctor, "length").val, 7);
    EXPECT_EQ(GetObject(g_JSDatePrototype, "constructor"), ctor);
    EXPECT_EQ(ctor->slots[0].pObj, g_JSDatePrototype);
    EXPECT_EQ(ctor->slots[0].flags, kJSConfigurable | kJSWritable);
    EXPECT_STREQ(JS_ClassOf(g_JSDatePrototype), "Date");
    EXPECT_EQ(JS_OwnPrimitive(g_JSDatePrototype), nullptr);
    EXPECT_EQ(Get(GetObject(ctor, "UTC"), "length").val, 7);
    EXPECT_EQ(Get(GetObject(ctor, "now"), "length").val, 0);
    EXPECT_EQ(Get(GetObject(ctor, "parse"), "length").val, 0);
    EXPECT_EQ(JS_FindOwnNode(ctor, "now")->value.flags, 0u);
    uint64_t bits;
    std::memcpy(&bits, &g_JSDateNaN, sizeof bits);
    EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull);
}
