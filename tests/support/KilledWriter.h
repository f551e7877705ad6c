#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvella::test {

// Tells the parent how many frames the child has written so far.
using ReportWritten = std::function<void(uint64_t frames)>;

// Runs `write` in a child process that reports each frame count it has written and kills it with
// SIGKILL, as a crash or a power cut would, once it has written `killAfter` frames. Returns the
// last count it reported before the kill was sent. The child goes on writing until the signal
// lands: `reportedBeforeDeath`, if given, gets the last count it reported at all.
inline uint64_t writeInChildAndKill(uint64_t killAfter,
                                    const std::function<void(const ReportWritten &)> &write,
                                    uint64_t *reportedBeforeDeath = nullptr)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        write([fd = pipeFds[1]](uint64_t frames) {
            [[maybe_unused]] auto r = ::write(fd, &frames, sizeof frames);
            // Slow enough that the kill lands while the file is being written.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    uint64_t reported = 0, frames = 0;
    if (child > 0) {
        while (reported < killAfter && ::read(pipeFds[0], &frames, sizeof frames) == sizeof frames)
            reported = frames;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    uint64_t last = reported;
    while (::read(pipeFds[0], &frames, sizeof frames) == sizeof frames)
        last = frames;
    ::close(pipeFds[0]);
    if (reportedBeforeDeath)
        *reportedBeforeDeath = last;
    return reported;
}

} // namespace corvella::test
