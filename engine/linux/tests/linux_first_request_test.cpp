// The first tracing request of a program may be one that does not wait: the
// stop it causes must still be collected by the tracing thread.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/linux/linux_debug_api.h"
#include "engine/linux/tests/linux_guest_session.h"
#include "engine/linux/tests/linux_test_support.h"

using namespace linux_test;

TEST(LinuxFirstRequest, AnAttachBeforeAnyWaitHasItsStopCollected) {
    LINUX_TEST_NEEDS_TRACING();
    const pid_t child = startHelper("threads", "1");
    ASSERT_GT(child, 0);
    // Nothing in this program has touched the tracing thread yet.
    ASSERT_EQ(LINUX_DebugApi::instance().attach(child), 0);
    LINUX_DebugApi::ProcessStatus status;
    bool stopped = false;
    for (int i = 0; i < 500 && !stopped; ++i) {
        stopped = LINUX_DebugApi::instance().processStatus(child, status) == 0 && status.state == 't';
        if (!stopped) usleep(10000);
    }
    EXPECT_TRUE(stopped);
    usleep(200000);
    // The SIGCHLD handler took the stop: nothing is left for this waitpid.
    int raw = 0;
    EXPECT_EQ(waitpid(child, &raw, WNOHANG | __WALL), 0);
    kill(child, SIGKILL);
    // The stop and the end go to the dispatcher thread: let it finish them
    // before the program's statics go.
    usleep(200000);
    linux_guest::onDispatcher([] {});
}
