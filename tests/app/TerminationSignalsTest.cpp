#include "app/TerminationSignals.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace corvella;
using namespace std::chrono_literals;

TEST(TerminationSignals, TurnEachTerminationSignalIntoOneQuitRequestOnTheMainThread)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        int requests = 0;
        TerminationSignals signals_([&] { ++requests; });
        std::raise(signal); // the process survives: the handler only notes it
        EXPECT_EQ(requests, 0) << "the request waits for the event loop";
        ASSERT_TRUE(test::spinUntil([&] { return requests > 0; }, 2s)) << signal;
        test::spinFor(50ms);
        EXPECT_EQ(requests, 1) << signal;
    }
}
