// The setup window as a blind user meets it, through a screen reader's own
// questions (MSAA): the window harness walks connecting, downloading, the
// failure view and a finish to be opened by hand, while this test reads the
// accessible tree in each, records the WinEvents, types keys and presses
// buttons through accDoDefaultAction.
#include <gtest/gtest.h>

#include <algorithm>

#include "msaa_client.h"
#include "window_harness.h"

namespace corvane::testing {
namespace {

constexpr DWORD WAIT_MS = 30000;

// The harness's scripted run moves on when told, once a time.
class HarnessSteps {
public:
    explicit HarnessSteps(DWORD pid)
        : steps_(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, harness_step_semaphore(pid).c_str()))
    {
    }
    bool open() const { return steps_.valid(); }
    void next() { ReleaseSemaphore(steps_.get(), 1, nullptr); }

private:
    UniqueHandle steps_;
};

int percent(const std::string& value)
{
    return value.empty() ? -1 : std::stoi(value);
}

const AccessibleNode* bar_of(const std::vector<AccessibleNode>& children)
{
    const auto bar = std::find_if(children.begin(), children.end(),
                                  [](const AccessibleNode& node) { return node.role == ROLE_SYSTEM_PROGRESSBAR; });
    return bar == children.end() ? nullptr : &*bar;
}

bool inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
}

// The names of the events of one kind since `from`.
std::vector<std::string> names_since(const WinEventRecorder& recorder, DWORD kind, ULONGLONG from)
{
    std::vector<std::string> names;
    for (const RecordedEvent& event : recorder.of_kind(kind)) {
        if (event.at >= from)
            names.push_back(event.name);
    }
    return names;
}

TEST(AccessibleWindow, ScreenReaderReadsAndWorksEveryView)
{
    ScratchTemp temp;
    ComClient com;
    ChildProcess setup(module_dir() + L"window_harness.exe", {L"steps"});
    const HWND window = wait_for_setup_window(setup.pid(), WAIT_MS);
    ASSERT_NE(window, nullptr);
    HarnessSteps steps(setup.pid());
    ASSERT_TRUE(steps.open());
    WinEventRecorder recorder(setup.pid());
    const ComPtr<IAccessible> client = client_object(window);
    ASSERT_TRUE(client);
    const AccessibleNode dialog = read_node(client.Get(), CHILDID_SELF);
    EXPECT_EQ(dialog.role, ROLE_SYSTEM_DIALOG);
    EXPECT_EQ(dialog.name, "Corvane Setup");
    RECT client_area{};
    GetClientRect(window, &client_area);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client_area), 2);

    const auto shows = [](const char* name) {
        return [name](const std::vector<AccessibleNode>& children) { return find_child(children, name).has_value(); };
    };
    const std::vector<std::string> window_controls = {"button \"Minimize\" focusable", "button \"Close\" focusable"};

    // Connecting: the status and a bar near its start.
    std::vector<AccessibleNode> children = read_children_until(client.Get(), shows("Downloading…"), WAIT_MS);
    std::vector<std::string> expected = {"text \"Downloading…\""};
    ASSERT_NE(bar_of(children), nullptr) << ::testing::PrintToString(describe(children));
    EXPECT_LE(percent(bar_of(children)->value), 5);
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](auto& node) { return node.role == ROLE_SYSTEM_PROGRESSBAR; }),
                   children.end());
    expected.insert(expected.end(), window_controls.begin(), window_controls.end());
    EXPECT_EQ(describe(children), expected);
    for (const AccessibleNode& node : read_children(client.Get()))
        EXPECT_TRUE(inside(node.place, client_area)) << describe(node);

    // Downloading: the bar's value is told at each tenth and at most once a
    // second in between, and arrives at 42%.
    steps.next();
    children = read_children_until(
        client.Get(), [](auto& now) { return bar_of(now) && bar_of(now)->value == "42%"; }, WAIT_MS);
    EXPECT_EQ(describe(children), (std::vector<std::string>{"text \"Downloading…\"", "progress bar = 42%",
                                                             window_controls[0], window_controls[1]}));
    ASSERT_TRUE(pump_messages_until(
        [&] {
            const auto told = recorder.of_kind(EVENT_OBJECT_VALUECHANGE);
            return !told.empty() && told.back().value == "42%";
        },
        WAIT_MS));
    const std::vector<RecordedEvent> values = recorder.of_kind(EVENT_OBJECT_VALUECHANGE);
    // At least most of the tenths from 10% to 40% (a slow frame may jump
    // over one), then 42% a second after the last.
    EXPECT_GE(values.size(), 3u);
    for (size_t i = 1; i < values.size(); ++i) {
        EXPECT_GT(percent(values[i].value), percent(values[i - 1].value));
        if (percent(values[i].value) / 10 == percent(values[i - 1].value) / 10) {
            EXPECT_GE(values[i].at - values[i - 1].at, 900u) << values[i - 1].value << " then " << values[i].value;
        }
    }

    // The failure: title, the whole message, the log line and both buttons;
    // the message is read out as an alert.
    const ULONGLONG failed_at = GetTickCount64();
    steps.next();
    children = read_children_until(client.Get(), shows("Installation failed"), WAIT_MS);
    expected = {"text \"Installation failed\"", "text \"" + LONG_FAILURE + "\"",
                "text \"Log: " + narrow_text(temp.log_path()) + "\"", "button \"Try again\" focusable",
                "button \"Close\" focusable"};
    expected.insert(expected.end(), window_controls.begin(), window_controls.end());
    EXPECT_EQ(describe(children), expected);
    const std::optional<AccessibleNode> try_again = find_child(children, "Try again");
    ASSERT_TRUE(try_again);
    EXPECT_EQ(try_again->action, "Press");
    VARIANT hit;
    VariantInit(&hit);
    const RECT& button = try_again->place;
    ASSERT_EQ(client->accHitTest((button.left + button.right) / 2, (button.top + button.bottom) / 2, &hit), S_OK);
    EXPECT_EQ(hit.vt == VT_I4 ? hit.lVal : -1, try_again->child) << "the place it gives is where it is";
    ASSERT_TRUE(pump_messages_until([&] { return !names_since(recorder, EVENT_SYSTEM_ALERT, failed_at).empty(); },
                                    WAIT_MS));
    EXPECT_EQ(names_since(recorder, EVENT_SYSTEM_ALERT, failed_at), std::vector<std::string>{LONG_FAILURE});
    EXPECT_FALSE(names_since(recorder, EVENT_OBJECT_REORDER, failed_at).empty());

    // Tab, Tab, Shift+Tab: the focus moves, each time told by name, and the
    // button holding it says so.
    const ULONGLONG keys_at = GetTickCount64();
    for (const auto& [shift, name] : {std::pair{false, "Try again"}, {false, "Close"}, {true, "Try again"}}) {
        const size_t told = names_since(recorder, EVENT_OBJECT_FOCUS, keys_at).size();
        type_keys(window, {VK_TAB}, shift);
        ASSERT_TRUE(pump_messages_until(
            [&] { return names_since(recorder, EVENT_OBJECT_FOCUS, keys_at).size() > told; }, WAIT_MS))
            << "no focus event for " << name;
        EXPECT_EQ(names_since(recorder, EVENT_OBJECT_FOCUS, keys_at).back(), name);
    }
    EXPECT_EQ(describe(find_child(read_children(client.Get()), "Try again").value_or(AccessibleNode{})),
              "button \"Try again\" focusable focused");

    // Enter on the focused Try again: a new run; the focus is on the window again.
    type_keys(window, {VK_RETURN});
    ASSERT_TRUE(pump_messages_until([&] { return read_file(temp.log_path()).find("harness: run 2 started") !=
                                                 std::string::npos; }, WAIT_MS));
    ASSERT_TRUE(pump_messages_until([&] { return recorder.of_kind(EVENT_OBJECT_FOCUS).back().child == CHILDID_SELF; },
                                    WAIT_MS));
    EXPECT_EQ(recorder.of_kind(EVENT_OBJECT_FOCUS).back().name, "Corvane Setup");

    // The second run fails too; Try again pressed as a screen reader does
    // starts the third, which finishes and must be opened by hand: the
    // status is told at each phase.
    read_children_until(client.Get(), shows("Downloading…"), WAIT_MS);
    steps.next();
    steps.next();
    children = read_children_until(client.Get(), shows("Installation failed"), WAIT_MS);
    const std::optional<AccessibleNode> second_try_again = find_child(children, "Try again");
    ASSERT_TRUE(second_try_again) << ::testing::PrintToString(describe(children));
    const ULONGLONG third_at = GetTickCount64();
    ASSERT_EQ(press(client.Get(), second_try_again->child), S_OK);
    children = read_children_until(client.Get(), shows("Installed — open Corvane manually"), WAIT_MS);
    ASSERT_EQ(describe(children),
              (std::vector<std::string>{"text \"Installed — open Corvane manually\"", "progress bar = 100%",
                                        "button \"Close\" focusable", window_controls[0], window_controls[1]}));
    const std::vector<std::string> told = names_since(recorder, EVENT_OBJECT_NAMECHANGE, third_at);
    const std::vector<std::string> phases = {"Installing Corvane…", "Starting…", "Installed — open Corvane manually"};
    EXPECT_TRUE(holds_in_order(told, phases)) << ::testing::PrintToString(told);
    EXPECT_NE(read_file(temp.log_path()).find("harness: run 3 started"), std::string::npos);

    // Its Close, pressed the same way, ends the setup.
    ASSERT_EQ(press(client.Get(), children[2].child), S_OK);
    EXPECT_EQ(setup.wait(WAIT_MS), 0u);
    EXPECT_EQ(log_texts(temp.log_path()).back(), "setup exiting");
}

}  // namespace
}  // namespace corvane::testing
