// One table of builtin calls on the writer-made package: the answers of the
// getters for present and missing resources, the setters' and editors' limits
// and refusals, and the messages each refusal reports (or that nothing is
// reported). Each case starts from the freshly loaded package.
#include "ResourceFixture.h"

#include <variant>

namespace {

using namespace restest;

// Runs a table of builtin calls and checks the result, the console text and, where a row asks for
// it, the state left behind. For each row the test rebuilds the package, turns the arguments into
// runtime values, makes the call through the fixture and compares the result by kind and content.
// The console is examined next, and a follow-up query may then read the changed resource back.
// Because of the rebuild, rows may delete or edit resources freely and still rely on the fixture's
// indices. Two further tests cover what a row can't express: a message that must be absent while
// another is reported, and text sent to the debug console.
struct Undefined {};
using Expect = std::variant<double, const char*, Undefined>;

// One row of the table, filled by position, so the order of the fields matters to every
// initializer in Cases. The last three fields have defaults, which lets a plain getter row end
// after its message. A new field belongs at the end, with a default, or the existing rows will
// shift.
struct Case {
    const char* builtin;
    // Passed in this order as the builtin's arguments. An empty list is a call with no arguments,
    // as in the script_execute row that must report a non-existing script.
    std::vector<std::variant<double, const char*>> args;
    // The alternative held here also fixes the kind the result must have: a number needs a real,
    // text needs a string, and Undefined needs an undefined value. A real 0 therefore does not
    // satisfy a row that expects Undefined.
    Expect expect;
    const char* message;   // reported text; "" when nothing may be reported
    // A follow-up query and its answer, for setters and editors.
    const char* check = nullptr;
    // Usually names the resource just edited. For example, timeline_moment_clear at 30 on a
    // timeline with moments 10 and 30 is followed by timeline_max_moment on the same timeline,
    // which must then give 10.
    std::vector<std::variant<double, const char*>> checkArgs = {};
    // Read when check is set. It also proves that a refused edit changed nothing: making
    // kGrandChild the parent of kBase reports a cycle, and object_get_parent on kBase must still
    // give -1.
    Expect checkExpect = Undefined{};
};

// Lies beyond every resource list the package loads, the longest being the five objects, and
// beyond the one index a row may add, such as 2 for a new path or 5 for a new object.
constexpr double kMissing = 99;

// Builds the table on the first call and returns the same one afterwards, so references to its
// rows stay valid while the test loops. Indices are cast to double because an argument is either a
// double or text, and an enumerator is neither. Expected values come from the package built in
// ResourceTest::Load, so a change there must be matched here: a sixth object, for instance, would
// move the result of object_add from 5 to 6 and its name from __newobject5.
const std::vector<Case>& Cases()
{
    // Most path rows use pLine, with points (0,0), (100,0) and (100,50) and speeds 100, 50 and
    // 100. Its length is 100 + 50 = 150. Rescaling x by 2 works about the centre of the box, x =
    // 50, so point 1 goes from 100 to 50 + 50 * 2 = 150, not 200. Mirroring takes point 0 from x 0
    // to 100, and flipping takes it from y 0 to 50. Out-of-range settings differ by builtin:
    // precision 12 is clamped to 8 and -3 to 0, while kind 5 or -1 leaves the kind at 0.
    static const std::vector<Case> cases = {
        // Scripts.
        {"script_exists", {double(kCount)}, 1.0, ""},
        {"script_exists", {3.0}, 0.0, ""},
        {"script_exists", {-1.0}, 0.0, ""},
        {"script_name", {double(kEcho)}, "scrEcho", ""},
        {"script_get_name", {double(kCount)}, "scrCount", ""},
        {"script_get_name", {kMissing}, "<undefined>", ""},
        {"script_get_text", {kMissing}, "", ""},
        {"script_execute", {kMissing}, Undefined{}, "Trying to execute non-existing script."},
        {"script_execute", {}, Undefined{}, "Trying to execute non-existing script."},
        {"script_execute", {-1.0, 5.0}, Undefined{}, "Trying to execute non-existing script."},
        {"script_execute", {double(kEcho), "hello"}, "hello", ""},
        {"script_execute", {double(kFail)}, Undefined{}, "scrFail went wrong"},

        // Path queries.
        {"path_exists", {double(kLine)}, 1.0, ""},
        {"path_exists", {kMissing}, 0.0, ""},
        {"path_name", {double(kLine)}, "pLine", ""},
        {"path_get_name", {kMissing}, "<undefined>", ""},
        {"path_get_length", {double(kLine)}, 150.0, ""},
        {"path_get_length", {kMissing}, -1.0, ""},
        {"path_get_time", {kMissing, 0.5}, -1.0, ""},
        {"path_get_kind", {double(kLine)}, 0.0, ""},
        {"path_get_kind", {kMissing}, -1.0, ""},
        {"path_get_closed", {double(kLine)}, 0.0, ""},
        {"path_get_closed", {double(kNoPoints)}, 1.0, ""},
        {"path_get_closed", {kMissing}, 0.0, ""},
        {"path_get_precision", {double(kLine)}, 4.0, ""},
        {"path_get_precision", {kMissing}, -1.0, ""},
        {"path_get_number", {double(kLine)}, 3.0, ""},
        {"path_get_number", {double(kNoPoints)}, 0.0, ""},
        {"path_get_number", {kMissing}, -1.0, ""},
        {"path_get_point_x", {double(kLine), 1.0}, 100.0, ""},
        {"path_get_point_y", {double(kLine), 2.0}, 50.0, ""},
        {"path_get_point_speed", {double(kLine), 1.0}, 50.0, ""},
        {"path_get_point_x", {double(kLine), 3.0}, 0.0, ""},
        {"path_get_point_y", {double(kLine), -1.0}, 0.0, ""},
        {"path_get_point_speed", {kMissing, 0.0}, -1.0, ""},
        {"path_get_x", {double(kLine), 0.0}, 0.0, ""},
        {"path_get_x", {double(kLine), 1.0}, 100.0, ""},
        {"path_get_y", {double(kLine), 1.0}, 50.0, ""},
        {"path_get_speed", {double(kLine), 0.0}, 100.0, ""},
        {"path_get_x", {kMissing, 0.5}, -1.0, ""},
        {"path_get_y", {kMissing, 0.5}, -1.0, ""},
        {"path_get_speed", {kMissing, 0.5}, -1.0, ""},

        // Path setters and editors.
        {"path_set_kind", {double(kLine), 5.0}, Undefined{}, "", "path_get_kind", {double(kLine)}, 0.0},
        {"path_set_kind", {double(kLine), -1.0}, Undefined{}, "", "path_get_kind", {double(kLine)}, 0.0},
        {"path_set_kind", {double(kLine), 1.0}, Undefined{}, "", "path_get_kind", {double(kLine)}, 1.0},
        {"path_set_closed", {double(kLine), 0.7}, Undefined{}, "", "path_get_closed", {double(kLine)}, 1.0},
        {"path_set_closed", {double(kNoPoints), 0.4}, Undefined{}, "", "path_get_closed", {double(kNoPoints)}, 0.0},
        {"path_set_precision", {double(kLine), 12.0}, Undefined{}, "", "path_get_precision", {double(kLine)}, 8.0},
        {"path_set_precision", {double(kLine), -3.0}, Undefined{}, "", "path_get_precision", {double(kLine)}, 0.0},
        {"path_set_kind", {kMissing, 1.0}, Undefined{}, "", "path_exists", {kMissing}, 0.0},
        {"path_add", {}, 2.0, "", "path_get_name", {2.0}, "__newpath2"},
        {"path_duplicate", {double(kLine)}, 2.0, "", "path_get_number", {2.0}, 3.0},
        {"path_duplicate", {kMissing}, -1.0, "Trying to duplicate non-existing path."},
        {"path_assign", {double(kNoPoints), double(kLine)}, Undefined{}, "", "path_get_number",
         {double(kNoPoints)}, 3.0},
        {"path_assign", {double(kLine), kMissing}, Undefined{}, "Error assigning a path."},
        {"path_append", {double(kLine), double(kLine)}, Undefined{}, "", "path_get_number", {double(kLine)}, 6.0},
        {"path_append", {double(kLine), kMissing}, Undefined{}, "Appending a non-existing path.", "path_get_number",
         {double(kLine)}, 3.0},
        {"path_append", {kMissing, kMissing}, Undefined{}, "Appending to non-existing path."},
        {"path_delete", {double(kLine)}, 1.0, "", "path_exists", {double(kLine)}, 0.0},
        {"path_delete", {kMissing}, 0.0, "Trying to delete non-existing path."},
        {"path_add_point", {double(kNoPoints), 4.0, 5.0, 60.0}, Undefined{}, "", "path_get_point_speed",
         {double(kNoPoints), 0.0}, 60.0},
        {"path_add_point", {kMissing, 4.0, 5.0, 60.0}, Undefined{}, ""},
        {"path_insert_point", {double(kLine), 3.0, 7.0, 8.0, 9.0}, Undefined{}, "", "path_get_point_x",
         {double(kLine), 3.0}, 7.0},
        {"path_insert_point", {double(kLine), 0.0, 7.0, 8.0, 9.0}, Undefined{}, "", "path_get_point_x",
         {double(kLine), 0.0}, 7.0},
        {"path_insert_point", {double(kLine), 4.0, 7.0, 8.0, 9.0}, Undefined{}, "", "path_get_number",
         {double(kLine)}, 3.0},
        {"path_insert_point", {double(kLine), -1.0, 7.0, 8.0, 9.0}, Undefined{}, "", "path_get_number",
         {double(kLine)}, 3.0},
        {"path_change_point", {double(kLine), 2.0, 7.0, 8.0, 9.0}, Undefined{}, "", "path_get_point_y",
         {double(kLine), 2.0}, 8.0},
        {"path_change_point", {double(kLine), 3.0, 7.0, 8.0, 9.0}, Undefined{}, "", "path_get_point_x",
         {double(kLine), 2.0}, 100.0},
        {"path_delete_point", {double(kLine), 0.0}, Undefined{}, "", "path_get_point_speed", {double(kLine), 0.0},
         50.0},
        {"path_delete_point", {double(kLine), 3.0}, Undefined{}, "", "path_get_number", {double(kLine)}, 3.0},
        {"path_clear_points", {double(kLine)}, Undefined{}, "", "path_get_number", {double(kLine)}, 0.0},
        {"path_reverse", {double(kLine)}, Undefined{}, "", "path_get_point_y", {double(kLine), 0.0}, 50.0},
        {"path_mirror", {double(kLine)}, Undefined{}, "", "path_get_point_x", {double(kLine), 0.0}, 100.0},
        {"path_flip", {double(kLine)}, Undefined{}, "", "path_get_point_y", {double(kLine), 0.0}, 50.0},
        {"path_rotate", {double(kLine), 180.0}, Undefined{}, "", "path_get_number", {double(kLine)}, 3.0},
        {"path_rescale", {double(kLine), 2.0, 1.0}, Undefined{}, "", "path_get_point_x", {double(kLine), 1.0}, 150.0},
        {"path_shift", {double(kLine), 10.0, -5.0}, Undefined{}, "", "path_get_point_y", {double(kLine), 0.0}, -5.0},
        {"path_shift", {kMissing, 10.0, -5.0}, Undefined{}, ""},
        {"path_rotate", {kMissing, 90.0}, Undefined{}, ""},

        // Timelines.
        {"timeline_exists", {double(kTwoMoments)}, 1.0, ""},
        {"timeline_exists", {kMissing}, 0.0, ""},
        {"timeline_name", {double(kTwoMoments)}, "tlTwo", ""},
        {"timeline_get_name", {kMissing}, "<undefined>", ""},
        {"timeline_add", {}, 2.0, "", "timeline_size", {2.0}, 0.0},
        {"timeline_delete", {double(kNoMoments)}, 1.0, "", "timeline_exists", {double(kNoMoments)}, 0.0},
        {"timeline_delete", {kMissing}, 0.0, "Trying to delete non-existing timeline."},
        {"timeline_moment_clear", {double(kTwoMoments), 30.0}, Undefined{}, "", "timeline_max_moment",
         {double(kTwoMoments)}, 10.0},
        {"timeline_moment_clear", {double(kTwoMoments), 20.0}, Undefined{}, "", "timeline_size",
         {double(kTwoMoments)}, 2.0},
        {"timeline_clear", {double(kTwoMoments)}, Undefined{}, "", "timeline_size", {double(kTwoMoments)}, 0.0},
        {"timeline_moment_add", {double(kTwoMoments), 20.0, 0.0}, Undefined{}, "", "timeline_size",
         {double(kTwoMoments)}, 2.0},
        {"timeline_moment_add_script", {double(kTwoMoments), 20.0, double(kEcho)}, Undefined{}, "",
         "timeline_size", {double(kTwoMoments)}, 3.0},
        {"timeline_moment_add_script", {double(kTwoMoments), 10.0, double(kEcho)}, Undefined{}, "",
         "timeline_size", {double(kTwoMoments)}, 2.0},
        {"timeline_moment_add_script", {kMissing, 10.0, double(kEcho)}, Undefined{}, ""},
        {"timeline_size", {double(kTwoMoments)}, 2.0, ""},
        {"timeline_size", {kMissing}, -1.0, ""},
        {"timeline_max_moment", {double(kTwoMoments)}, 30.0, ""},
        {"timeline_max_moment", {double(kNoMoments)}, 0.0, ""},
        {"timeline_max_moment", {kMissing}, -1.0, ""},

        // Object queries.
        {"object_exists", {double(kPhysics)}, 1.0, ""},
        {"object_exists", {kMissing}, 0.0, ""},
        {"object_name", {double(kChild)}, "oChild", ""},
        {"object_get_name", {kMissing}, "<undefined>", ""},
        {"object_get_sprite", {double(kBase)}, 3.0, ""},
        {"object_get_sprite", {kMissing}, -1.0, ""},
        {"object_get_depth", {double(kBase)}, 5.0, ""},
        {"object_get_depth", {kMissing}, -1.0, ""},
        {"object_get_mask", {double(kBase)}, 2.0, ""},
        {"object_get_mask", {kMissing}, -1.0, ""},
        {"object_get_parent", {double(kGrandChild)}, double(kChild), ""},
        {"object_get_parent", {double(kSelfParent)}, double(kSelfParent), ""},
        {"object_get_parent", {kMissing}, -1.0, ""},
        {"object_get_solid", {double(kBase)}, 1.0, ""},
        {"object_get_solid", {kMissing}, 0.0, ""},
        {"object_get_visible", {double(kBase)}, 1.0, ""},
        {"object_get_visible", {double(kPhysics)}, 0.0, ""},
        {"object_get_visible", {kMissing}, 0.0, ""},
        {"object_get_persistent", {double(kPhysics)}, 1.0, ""},
        {"object_get_persistent", {kMissing}, 0.0, ""},
        {"object_get_physics", {double(kPhysics)}, 1.0, ""},
        {"object_get_physics", {double(kBase)}, 0.0, ""},
        {"object_get_physics", {kMissing}, 0.0, ""},
        {"object_is_ancestor", {double(kGrandChild), double(kBase)}, 1.0, ""},
        {"object_is_ancestor", {double(kGrandChild), double(kChild)}, 1.0, ""},
        {"object_is_ancestor", {double(kBase), double(kGrandChild)}, 0.0, ""},
        {"object_is_ancestor", {double(kBase), double(kBase)}, 0.0, ""},
        {"object_is_ancestor", {double(kSelfParent), double(kSelfParent)}, 1.0, ""},
        {"object_is_ancestor", {double(kSelfParent), double(kBase)}, 0.0, ""},
        {"object_is_ancestor", {kMissing, double(kBase)}, 0.0, ""},

        // Object setters.
        {"object_set_sprite", {double(kChild), 7.0}, Undefined{}, "", "object_get_sprite", {double(kChild)}, 7.0},
        {"object_set_depth", {double(kChild), -40.0}, Undefined{}, "", "object_get_depth", {double(kChild)}, -40.0},
        {"object_set_mask", {double(kChild), 1.0}, Undefined{}, "", "object_get_mask", {double(kChild)}, 1.0},
        {"object_set_sprite", {kMissing, 7.0}, Undefined{}, "", "object_get_sprite", {kMissing}, -1.0},
        {"object_set_solid", {double(kBase), 0.4}, Undefined{}, "", "object_get_solid", {double(kBase)}, 0.0},
        {"object_set_solid", {double(kChild), 0.6}, Undefined{}, "", "object_get_solid", {double(kChild)}, 1.0},
        {"object_set_visible", {double(kBase), 0.0}, Undefined{}, "", "object_get_visible", {double(kBase)}, 0.0},
        {"object_set_persistent", {double(kBase), 1.0}, Undefined{}, "", "object_get_persistent", {double(kBase)},
         1.0},
        {"object_set_parent", {double(kChild), double(kChild)}, Undefined{}, "", "object_get_parent",
         {double(kChild)}, double(kBase)},
        {"object_set_parent", {double(kChild), -5.0}, Undefined{}, "", "object_get_parent", {double(kChild)}, -1.0},
        {"object_set_parent", {double(kBase), double(kGrandChild)}, Undefined{},
         "Creating a cycle in the parent relation.", "object_get_parent", {double(kBase)}, -1.0},
        {"object_set_parent", {double(kBase), kMissing}, Undefined{}, "Setting a non-existing parent."},
        {"object_set_parent", {kMissing, double(kBase)}, Undefined{}, ""},
        {"object_set_parent", {double(kPhysics), 1.9}, Undefined{}, "", "object_get_parent", {double(kPhysics)},
         1.0},
        {"object_add", {}, double(kObjectCount), "", "object_get_name", {double(kObjectCount)}, "__newobject5"},
        {"object_delete", {double(kPhysics)}, 1.0, "", "object_exists", {double(kPhysics)}, 0.0},
        {"object_delete", {kMissing}, 0.0, "Trying to delete non-existing object."},
        {"object_event_clear", {double(kBase), 0.0, 0.0}, Undefined{}, ""},
        {"object_event_add", {double(kBase), 0.0, 0.0, 0.0}, Undefined{}, ""},

        // Rooms.
        {"room_exists", {double(kSecondRoom)}, 1.0, ""},
        {"room_exists", {kMissing}, 0.0, ""},
        {"room_name", {double(kSecondRoom)}, "rmSecond", ""},
        {"room_get_name", {kMissing}, "<undefined>", ""},
        {"room_add", {}, 2.0, "", "room_exists", {2.0}, 1.0},
        {"room_duplicate", {double(kFirstRoom)}, 2.0, "", "room_exists", {2.0}, 1.0},
        {"room_duplicate", {kMissing}, -1.0, ""},
        {"room_assign", {double(kSecondRoom), kMissing}, Undefined{}, "Error assigning a room."},
        {"room_instance_add", {kMissing, 1.0, 2.0, double(kBase)}, -1.0, ""},
        {"room_instance_clear", {double(kFirstRoom)}, Undefined{}, ""},
        {"room_tile_add", {double(kFirstRoom), kMissing, 0.0, 0.0, 8.0, 8.0, 0.0, 0.0, 0.0}, -1.0,
         "Background does not exist."},
        {"room_tile_add_ext",
         {double(kFirstRoom), kMissing, 0.0, 0.0, 8.0, 8.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0},
         -1.0, "Background does not exist."},
        {"room_tile_clear", {kMissing}, Undefined{}, ""},
        {"room_set_width", {kMissing, 5.0}, Undefined{}, ""},
        {"room_set_caption", {kMissing, "x"}, Undefined{}, ""},

        // Assets.
        {"asset_get_index", {"oGrandChild"}, double(kGrandChild), ""},
        {"asset_get_index", {"rmSecond"}, double(kSecondRoom), ""},
        {"asset_get_index", {"pNone"}, double(kNoPoints), ""},
        {"asset_get_index", {"tlNone"}, double(kNoMoments), ""},
        {"asset_get_index", {"scrCount"}, double(kCount), ""},
        {"asset_get_index", {"nothing by this name"}, -1.0, ""},
        {"asset_get_index", {"OBASE"}, -1.0, ""},
        {"asset_get_type", {"oBase"}, 0.0, ""},
        {"asset_get_type", {"rmFirst"}, 3.0, ""},
        {"asset_get_type", {"pLine"}, 5.0, ""},
        {"asset_get_type", {"scrEcho"}, 6.0, ""},
        {"asset_get_type", {"tlTwo"}, 8.0, ""},
        {"asset_get_type", {"nothing by this name"}, -1.0, ""},
    };
    return cases;
}

// Converts a row's arguments into runtime values, keeping their order because position decides
// which parameter each one fills. The returned vector owns the values, strings included, and
// releases them when it goes out of scope, so it has to outlive the call that uses it.
std::vector<Value> Values(const std::vector<std::variant<double, const char*>>& args)
{
    std::vector<Value> out;
    for (const auto& a : args) {
        // get_if gives null when the other alternative is held. With two alternatives, the
        // std::get in the else branch then can't throw.
        if (const double* d = std::get_if<double>(&a))
            out.emplace_back(*d);
        else
            out.emplace_back(std::get<const char*>(a));
    }
    return out;
}

// Compares one result with the expected alternative, checking the kind as well as the content. It
// must return void because ASSERT_TRUE leaves the function on failure. That return ends this
// helper alone, so the caller goes on to its next check and the remaining rows still run.
void ExpectValue(const Value& got, const Expect& expect, const std::string& where)
{
    if (const double* d = std::get_if<double>(&expect)) {
        // Stops here for any other kind, since v.val has a meaning for this comparison only when
        // the value is a real.
        ASSERT_TRUE(got.IsReal()) << where << " kind " << got.v.kind;
        // Allows a few units in the last place, so computed answers such as a path's length need
        // not match to the last bit.
        EXPECT_DOUBLE_EQ(got.v.val, *d) << where;
    } else if (const char* const* s = std::get_if<const char*>(&expect)) {
        // Text() gives a marker text for a value that isn't a string, so a wrong kind fails here
        // with a readable message. The comparison is by characters, not by pointer.
        EXPECT_EQ(got.Text(), *s) << where;
    } else {
        // CallValues hands the builtin a result that starts out undefined, so a setter that leaves
        // it alone meets this expectation.
        EXPECT_TRUE(got.IsUndefined()) << where << " kind " << got.v.kind;
    }
}

// Deriving from the fixture lets the test body call SetUp and TearDown, which are protected there.
class ResourceTable : public ResourceTest {};

// GoogleTest has already run SetUp once before this body starts. The first pass through the loop
// discards that package and loads its own, and the package of the last row is left for
// GoogleTest's closing TearDown, so each set-up is matched by one tear-down.
TEST_F(ResourceTable, EveryCaseFromAFreshPackage)
{
    int n = 0;
    for (const Case& c : Cases()) {
        // The number counts rows over the whole table from 0, not per builtin, because many rows
        // share a name. "script_exists case 1" is thus the second row of the table, the one that
        // asks for script 3.
        std::string where = std::string(c.builtin) + " case " + std::to_string(n++);
        // The old run state has to be reset before a new package is loaded. Without this pair, a
        // path added by one row would still exist in the next, and a later path_add would give 3
        // where its row expects 2. SetUp also clears both consoles, so text from an earlier row
        // can't satisfy or spoil this one.
        TearDown();
        SetUp();
        // Kept in a named variable because CallValues takes a modifiable reference and passes the
        // builtin pointers to these very elements.
        std::vector<Value> args = Values(c.args);
        Value got = CallValues(c.builtin, args);
        ExpectValue(got, c.expect, where);
        // The message may appear anywhere in the output, so text around it doesn't matter. For
        // scrFail it is the error text the script itself left pending, which must reach the
        // console by way of script_execute. This check comes before the follow-up query, so that
        // anything the query prints can't be taken for output of the call under test.
        if (*c.message)
            EXPECT_NE(Out().find(c.message), std::string::npos) << where << "\n" << Out();
        else
            EXPECT_EQ(Out(), "") << where;
        // A null check means the row has no follow-up.
        if (c.check) {
            std::vector<Value> checkArgs = Values(c.checkArgs);
            // Runs on the same loaded package, with no reset in between, so it sees what the first
            // call changed. Its console output is not examined. The label grows to, for example,
            // "path_append case 50 then path_get_number" in form, which tells a wrong follow-up
            // from a wrong first result.
            ExpectValue(CallValues(c.check, checkArgs), c.checkExpect, where + " then " + c.check);
        }
    }
}

// The table has a row for this same call, but a row can only ask that a message is present. This
// test adds the other half: with both paths missing, the complaint about the source must not
// appear beside the one about the destination.
TEST_F(ResourceTable, AppendToAMissingPathReportsOnlyTheDestination)
{
    Call("path_append", {kMissing, kMissing});
    EXPECT_EQ(Out().find("Appending a non-existing path."), std::string::npos) << Out();
}

// The notice goes to the debug console, not to the output console. That is why the table rows for
// these two builtins can expect no reported text.
TEST_F(ResourceTable, DeprecatedBuiltinsWriteOneConsoleLine)
{
    // Both calls name resources that exist, timeline 0 and object 0, so the notice doesn't depend
    // on a missing index.
    Call("timeline_moment_add", {0.0, 5.0, 0.0});
    Call("object_event_add", {0.0, 0.0, 0.0, 0.0});
    // Searched for and not compared whole, because the debug console is cleared before the package
    // is loaded and keeps whatever loading writes to it. The newline in the expected text means
    // nothing may follow the notice on its line.
    EXPECT_NE(Debug().find("timeline_moment_add :: deprecated function\n"), std::string::npos) << Debug();
    EXPECT_NE(Debug().find("object_event_add :: deprecated function\n"), std::string::npos) << Debug();
}

} // namespace
