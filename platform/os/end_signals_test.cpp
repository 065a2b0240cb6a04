// The ending signals in a forked child that watches them: the first runs the
// program's own ending on its thread, a second ends the process at once
// after the quick clean-up, and a child the watched process starts still
// ends on SIGTERM.

#include "platform/os/end_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/os/process.h"
#include "platform/os/testing.h"

namespace {

// Each of the three signals runs in a fresh child. The handler reports 'k' only when it receives
// the number that was sent, and it exits with 40 to show that its own ending is the one taken.
TEST(EndSignals, TheFirstRunsTheProgramsEndingOnItsThread) {
    for (const int sent : {SIGTERM, SIGINT, SIGHUP}) {
        os::testing::Child child([&](os::testing::ChildSide& side) {
            os::watch_end_signals([&side, sent](int s) {
                side.ready(s == sent ? 'k' : 'x');
                std::_Exit(40);
            });
            side.ready();
            side.wait_release();
            return 1;
        });
        // The child's plain ready() must arrive first, so the kill lands only after the watcher is
        // installed.
        ASSERT_EQ(child.wait_ready(), 'r');
        ASSERT_EQ(::kill(child.pid(), sent), 0);
        EXPECT_EQ(child.wait_ready(), 'k') << os::signal_name(sent);
        EXPECT_EQ(child.join(), 40) << os::signal_name(sent);
    }
}

// A throwing ending must not end the process through std::terminate; the child instead ends with
// 128 + SIGTERM.
TEST(EndSignals, AnEndingThatFailsStillEndsWithTheSignalsStatus) {
    os::testing::Child child([&](os::testing::ChildSide& side) {
        os::watch_end_signals([](int) -> void { throw std::runtime_error("the clean-up failed"); });
        side.ready();
        side.wait_release();
        return 1;
    });
    ASSERT_EQ(child.wait_ready(), 'r');
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    EXPECT_EQ(child.join(), 128 + SIGTERM);
}

// The first ending hangs for two minutes. The test waits for 'e' so that the SIGINT is surely the
// second signal, then expects the quick clean-up's 'q' and status 128 + SIGINT.
TEST(EndSignals, ASecondEndsAtOnceAfterTheQuickCleanUp) {
    os::testing::Child child([&](os::testing::ChildSide& side) {
        os::watch_end_signals(
            [&side](int) {
                side.ready('e');  // an ending that hangs
                std::this_thread::sleep_for(std::chrono::minutes(2));
            },
            [&side] { side.ready('q'); });
        side.ready();
        side.wait_release();
        return 1;
    });
    ASSERT_EQ(child.wait_ready(), 'r');
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    ASSERT_EQ(child.wait_ready(), 'e');
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    EXPECT_EQ(child.wait_ready(), 'q');
    EXPECT_EQ(child.join(), 128 + SIGINT);
}

// The quick clean-up that is told which signal came second (to say why).
TEST(EndSignals, TheQuickCleanUpIsToldTheSecondSignal) {
    os::testing::Child child([&](os::testing::ChildSide& side) {
        // Wrapping the clean-up in std::function<void(int)> selects the overload that passes the
        // second signal's number.
        os::watch_end_signals([&side](int) { side.ready('e'); std::this_thread::sleep_for(std::chrono::minutes(2)); },
                              std::function<void(int)>([&side](int s) { side.ready(s == SIGHUP ? 'h' : 'x'); }));
        side.ready();
        side.wait_release();
        return 1;
    });
    ASSERT_EQ(child.wait_ready(), 'r');
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    ASSERT_EQ(child.wait_ready(), 'e');
    ASSERT_EQ(::kill(child.pid(), SIGHUP), 0);
    EXPECT_EQ(child.wait_ready(), 'h');
    EXPECT_EQ(child.join(), 128 + SIGHUP);
}

// The child exits 0 only when the started sleep ended with 128 + SIGTERM. That shows the signal
// reached it despite the watcher blocking it in the parent.
TEST(EndSignals, AStartedChildEndsOnSigterm) {
    os::testing::Child child([&](os::testing::ChildSide&) {
        os::watch_end_signals([](int) { std::_Exit(41); });
        os::Process p;
        // Exit codes 2 and 3 tell a failed start apart from a wrong end status.
        if (!p.start({"/bin/sleep", {"600"}, "", false, true, false})) return 2;
        ::kill(p.pid(), SIGTERM);
        const auto code = p.wait(60000);
        if (!code) p.kill();
        return code == 128 + SIGTERM ? 0 : 3;
    });
    EXPECT_EQ(child.join(), 0);
}

}  // namespace
