// The asynchronous dialogs: one shown at a time, oldest first, each answer
// delivered as event 63 with its own map in the step after it came in.
#include "DialogFixture.h"

namespace {

using AsyncDialogs = DialogTest;

// Dialog_Script_Seen gives one digit for each dialog shown so far, 2 being a message. One call of
// HandleAsyncEvents delivers one answer and opens the next dialog, so two requests need two calls.
TEST_F(AsyncDialogs, TwoMessagesAreShownOneAfterTheOtherAndDeliveredInQueueOrder)
{
    const double first = Real("show_message_async", {"one"});
    const double second = Real("show_message_async", {"two"});
    EXPECT_NE(first, second);
    EXPECT_EQ(Dialog_Script_Seen(), "2");   // only the first is open

    HandleAsyncEvents();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].number, 63);
    EXPECT_EQ(s_events[0].pairs["id"], std::to_string(int(first)));
    EXPECT_EQ(s_events[0].pairs["status"], "1");
    // Only id and status: a message carries no result or value.
    EXPECT_EQ(s_events[0].pairs.size(), 2u);
    EXPECT_EQ(Dialog_Script_Seen(), "22");  // the second opens once the first is delivered

    HandleAsyncEvents();
    ASSERT_EQ(s_events.size(), 2u);
    EXPECT_EQ(s_events[1].pairs["id"], std::to_string(int(second)));
    EXPECT_EQ(g_DialogQueue, nullptr);
    EXPECT_EQ(g_AsyncRequests, nullptr);

    // With both lists empty a further step must not deliver the last answer again.
    HandleAsyncEvents();
    EXPECT_EQ(s_events.size(), 2u);
}

// The value is the number at the front of the text: "12abc" gives 12 and "abc" gives 0. Cancelling
// discards what was typed, so the result is empty and both value and status are 0.
TEST_F(AsyncDialogs, StringAnswersGiveResultValueAndStatus)
{
    struct Case {
        DialogAnswer answer;
        const char* result;
        const char* value;
        const char* status;
    };
    const Case kCases[] = {
        {DialogAnswer(true, "42"), "42", "42", "1"},
        {DialogAnswer(true, "abc"), "abc", "0", "1"},
        {DialogAnswer(false, "typed then cancelled"), "", "0", "0"},
        {DialogAnswer(true, "12abc"), "12abc", "12", "1"},
    };
    // Both builtins deliver the same fields; the integer one doesn't reject text that is no
    // number.
    for (const char* row : {"get_string_async", "get_integer_async"}) {
        for (const Case& c : kCases) {
            s_events.clear();
            // The answer has to be pushed before the request, because the dialog is already shown
            // inside the builtin's call.
            Dialog_Script_Push(c.answer);
            const double id = Real(row, {"Your number?", "7"});
            HandleAsyncEvents();
            ASSERT_EQ(s_events.size(), 1u) << row << " " << c.answer.text;
            auto& pairs = s_events[0].pairs;
            EXPECT_EQ(pairs["id"], std::to_string(int(id)));
            EXPECT_EQ(pairs["result"], c.result) << row;
            EXPECT_EQ(pairs["value"], c.value) << row << " " << c.answer.text;
            EXPECT_EQ(pairs["status"], c.status) << row;
        }
    }
}

TEST_F(AsyncDialogs, QuestionsAnswerOneOrNothing)
{
    // Scripted answers are used in the order pushed, so the first question gets the yes and the
    // second the no. A no has an empty result, not "0"; only value and status are "0".
    Dialog_Script_Push(DialogAnswer(true, ""));
    Dialog_Script_Push(DialogAnswer(false, ""));
    Real("show_question_async", {"Sure?"});
    HandleAsyncEvents();
    Real("show_question_async", {"Really?"});
    HandleAsyncEvents();
    ASSERT_EQ(s_events.size(), 2u);
    EXPECT_EQ(s_events[0].pairs["result"], "1");
    EXPECT_EQ(s_events[0].pairs["value"], "1");
    EXPECT_EQ(s_events[0].pairs["status"], "1");
    EXPECT_EQ(s_events[1].pairs["result"], "");
    EXPECT_EQ(s_events[1].pairs["value"], "0");
    EXPECT_EQ(s_events[1].pairs["status"], "0");
}

// "jo" gives 2 + 1 = 3 and "a#b" gives 4, the # counting as an ordinary character. An empty name
// gives 0 rather than 1, the same status as a cancel, but its password is still delivered, whereas
// a cancel empties both fields.
TEST_F(AsyncDialogs, LoginStatusIsTheNameLengthPlusOneAndZeroForAnEmptyName)
{
    struct Case {
        DialogAnswer answer;
        const char* name;
        const char* password;
        const char* status;
    };
    const Case kCases[] = {
        {DialogAnswer(true, "jo", "s3cret#x"), "jo", "s3cret#x", "3"},
        {DialogAnswer(true, "", "pw"), "", "pw", "0"},
        {DialogAnswer(false, "jo", "pw"), "", "", "0"},
        {DialogAnswer(true, "a#b", ""), "a#b", "", "4"},
    };
    for (const Case& c : kCases) {
        s_events.clear();
        Dialog_Script_Push(c.answer);
        Real("get_login_async", {"default", "hidden"});
        HandleAsyncEvents();
        ASSERT_EQ(s_events.size(), 1u);
        auto& pairs = s_events[0].pairs;
        EXPECT_EQ(pairs["username"], c.name);
        EXPECT_EQ(pairs["password"], c.password);
        EXPECT_EQ(pairs["status"], c.status) << c.answer.text;
    }
}

TEST_F(AsyncDialogs, TheLoginFormCarriesItsDefaultsAndThePasswordIsNeverLogged)
{
    // Static, so that the lambda can fill them without capturing anything.
    static std::string s_name, s_password, s_caption;
    g_DialogHost.ask = [](const DialogForm& form) {
        s_name = form.text;
        s_password = form.password;
        s_caption = form.caption;
        // Hands the form on to the headless answer, so the request still completes; the status 0
        // below comes from there.
        return Dialog_AnswerHeadless(form);
    };
    Real("get_login_async", {"player", "hunter2"});
    HandleAsyncEvents();
    EXPECT_EQ(s_name, "player");
    EXPECT_EQ(s_password, "hunter2");
    EXPECT_EQ(s_caption, "Login");
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].pairs["status"], "0");
    // The dialog's line must be in the log first, otherwise the search for the password would pass
    // on an empty log.
    EXPECT_NE(Log().find("Dialog (login)"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("hunter2"), std::string::npos) << Log();
}

// An answer is matched by request id and counts once. The first one for a waiting request wins; an
// unknown id, a second answer or one that comes after delivery changes nothing and raises no
// event.
TEST_F(AsyncDialogs, AnswersForRequestsNotQueuedAreIgnored)
{
    // A modeless dialog that a test answers by hand.
    g_pfnDialogShowModeless = [](DIALOG_REQ_CONTEXT*) {};
    const int id = int(Real("get_string_async", {"?", ""}));
    InputQuery_SetResult(id + 100, 1, "stray");
    HandleAsyncEvents();
    EXPECT_TRUE(s_events.empty());

    InputQuery_SetResult(id, 1, "first");
    InputQuery_SetResult(id, 1, "second");   // already answered
    HandleAsyncEvents();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].pairs["result"], "first");

    InputQuery_SetResult(id, 1, "late");     // delivered and gone
    // The login variant must ignore a delivered id in the same way, so the event count stays at 1.
    InputQuery_SetLoginResult(id, 2, "ab#c");
    HandleAsyncEvents();
    EXPECT_EQ(s_events.size(), 1u);
}

TEST_F(AsyncDialogs, LongAnswersKeepEveryByteUpToTheFieldLimit)
{
    // 4,097 three-byte characters: 12,291 bytes, beyond any 8 KiB buffer.
    std::string euros;
    // Five characters more than the field takes. Each is one UTF-16 unit but three bytes of UTF-8,
    // so the limit keeps kDialogFieldUnits characters and three times as many bytes.
    for (size_t i = 0; i < kDialogFieldUnits + 5; ++i) euros += "\xE2\x82\xAC";
    Dialog_Script_Push(DialogAnswer(true, euros));
    Real("get_string_async", {"?", ""});
    HandleAsyncEvents();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].pairs["result"].size(), kDialogFieldUnits * 3);

    // Characters beyond the basic plane take two units each.
    std::string faces;
    for (size_t i = 0; i < kDialogFieldUnits; ++i) faces += "\xF0\x9F\x98\x80";
    // Half as many characters fit, at four bytes each: a limit of 4,092 units keeps 2,046 faces,
    // or 8,184 bytes. Counting bytes or characters instead of units would fail here.
    EXPECT_EQ(Dialog_LimitField(faces).size(), (kDialogFieldUnits / 2) * 4);
}

// The windowed show (the runner's choice) answers at once from the scripted
// presenter: no window is opened, every kind gets its answer in queue order.
TEST_F(AsyncDialogs, WindowedShowTakesScriptedAnswersAtOnce)
{
    // Must be set before the first request, since that one is shown at once.
    g_pfnDialogShowModeless = InputQuery_ShowInWindow;
    Dialog_Script_Push(DialogAnswer(true, "42"));
    Dialog_Script_Push(DialogAnswer(true, "jo", "pw"));
    Dialog_Script_Push(DialogAnswer(true, "1"));
    Real("get_string_async", {"?", ""});
    Real("get_login_async", {"", ""});
    Real("show_question_async", {"sure?"});
    EXPECT_FALSE(DialogWindow_ModelessIsOpen());
    // Although the answers come in at once, each step delivers only one, so three requests take
    // three steps.
    for (int i = 0; i < 3; ++i) HandleAsyncEvents();
    ASSERT_EQ(s_events.size(), 3u);
    EXPECT_EQ(s_events[0].pairs["result"], "42");
    EXPECT_EQ(s_events[1].pairs["username"], "jo");
    EXPECT_EQ(s_events[1].pairs["status"], "3");
    EXPECT_EQ(s_events[2].pairs["status"], "1");
    // One digit per dialog in the order shown: 0 for the text, 3 for the login, 1 for the
    // question.
    EXPECT_EQ(Dialog_Script_Seen(), "031");
}

TEST_F(AsyncDialogs, TheEndOfARunEmptiesTheQueue)
{
    g_pfnDialogShowModeless = [](DIALOG_REQ_CONTEXT*) {};
    Real("show_message_async", {"a"});
    Real("show_message_async", {"b"});
    // Nothing answers these dialogs, so both requests are still waiting. Checking that first
    // proves that Async_FreeAll, not a delivery, empties the queue.
    ASSERT_NE(g_DialogQueue, nullptr);
    Async_FreeAll();
    EXPECT_EQ(g_DialogQueue, nullptr);
}

} // namespace
