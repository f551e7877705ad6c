/*
 * Asks for round-robin scheduling at most twice: at the wanted priority, then at what the resource
 * limit permits.
 */
#include "support/RealtimePriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace corvella {

bool raiseToRealtimePriority(int priority)
{
    const auto tryPriority = [](int wanted) {
        sched_param parameter{};
        parameter.sched_priority =
            std::clamp(wanted, sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR));
        return pthread_setschedparam(pthread_self(), SCHED_RR, &parameter) == 0;
    };
    if (tryPriority(priority))
        return true;
    // Without the right to choose, as high as the real-time limit allows.
    rlimit limit{};
    // With a limit of 10 and a wanted 20 the second attempt uses 10; a limit of 0 fails without
    // one.
    return getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0 &&
           tryPriority(int(std::min<rlim_t>(limit.rlim_cur, rlim_t(priority))));
}

} // namespace corvella
