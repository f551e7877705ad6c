// The desktop lookups the capture makes for every playing process, on this machine's /proc and
// desktop entries: the first (cold) answer and the answers after it for processes already seen.

#include "platform/linux/LinuxWorkspace.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <unistd.h>

namespace {

using corvella::LinuxWorkspace;

void responsiblePIDOfThisProcess(benchmark::State &state)
{
    const LinuxWorkspace workspace;
    const auto pid = int32_t(getpid());
    for (auto _ : state)
        benchmark::DoNotOptimize(workspace.responsiblePID(pid));
}
BENCHMARK(responsiblePIDOfThisProcess);

void runningApplicationOfThisProcess(benchmark::State &state)
{
    const LinuxWorkspace workspace;
    const auto pid = int32_t(getpid());
    for (auto _ : state)
        benchmark::DoNotOptimize(workspace.runningApplication(pid));
}
BENCHMARK(runningApplicationOfThisProcess);

void everyRunningApplication(benchmark::State &state)
{
    const LinuxWorkspace workspace;
    for (auto _ : state)
        benchmark::DoNotOptimize(workspace.runningApplications());
}
BENCHMARK(everyRunningApplication);

void responsiblePIDFirstTime(benchmark::State &state)
{
    const auto pid = int32_t(getpid());
    for (auto _ : state) {
        const LinuxWorkspace workspace;
        benchmark::DoNotOptimize(workspace.responsiblePID(pid));
    }
}
BENCHMARK(responsiblePIDFirstTime);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
