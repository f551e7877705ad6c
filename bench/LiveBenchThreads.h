#pragma once

// Where a run of the program spends its CPU: the CPU time of each of its threads, by thread
// name, and the frames its window drew. Main thread.

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QQuickWindow>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace corvella::bench {

// CPU seconds of each thread of this process, summed by name; the main thread is "main" (threads
// that do not name themselves inherit its name).
inline std::map<QString, double> threadSeconds()
{
    std::map<QString, double> byName;
    const double tick = double(sysconf(_SC_CLK_TCK));
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "tid (name) state ppid ..."; the name may hold spaces and parentheses.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QString name = tid.toLongLong() == getpid()
                                 ? QStringLiteral("main")
                                 : QString::fromUtf8(line.mid(open + 1, close - open - 1));
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        if (fields.size() > 12)
            byName[name] += (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    return byName;
}

inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Counts the frames a window draws while it exists, and the CPU time of the rendering thread
// from the start of each frame's synchronisation to its flush to the screen.
class FrameCounter {
public:
    explicit FrameCounter(QQuickWindow *window)
    {
        if (!window)
            return;
        // Direct connections: with the software renderer these run on the main thread.
        m_connections = {QObject::connect(
                             window, &QQuickWindow::beforeSynchronizing, window,
                             [this] { m_frameStart = threadCpuSeconds(); }, Qt::DirectConnection),
                         QObject::connect(
                             window, &QQuickWindow::frameSwapped, window,
                             [this] {
                                 ++m_frames;
                                 if (m_frameStart >= 0)
                                     m_frameSeconds += threadCpuSeconds() - m_frameStart;
                                 m_frameStart = -1;
                             },
                             Qt::DirectConnection)};
    }
    ~FrameCounter()
    {
        for (const auto &connection : m_connections)
            QObject::disconnect(connection);
    }
    FrameCounter(const FrameCounter &) = delete;
    FrameCounter &operator=(const FrameCounter &) = delete;

    int frames() const { return m_frames; }
    double frameSeconds() const { return m_frameSeconds; }

private:
    std::vector<QMetaObject::Connection> m_connections;
    int m_frames = 0;
    double m_frameStart = -1;
    double m_frameSeconds = 0;
};

// The threads that used the most CPU between two readings, per recorded minute, and the frames
// per second with their CPU time each.
inline void printThreads(const std::map<QString, double> &before,
                         const std::map<QString, double> &after, double seconds,
                         const FrameCounter &frames)
{
    std::vector<std::pair<double, QString>> used;
    for (const auto &[name, cpu] : after) {
        const auto was = before.find(name);
        const double spent = cpu - (was == before.end() ? 0 : was->second);
        if (spent > 0)
            used.emplace_back(spent / seconds * 60, name);
    }
    std::sort(used.rbegin(), used.rend());
    std::printf("    %.1f frames per second, %.2f ms of CPU each; threads (CPU-s per minute):",
                frames.frames() / seconds,
                frames.frames() ? frames.frameSeconds() / frames.frames() * 1000 : 0.0);
    for (size_t i = 0; i < std::min<size_t>(used.size(), 6); ++i)
        std::printf(" %s %.2f%s", qPrintable(used[i].second), used[i].first,
                    i + 1 < std::min<size_t>(used.size(), 6) ? "," : "\n");
    if (used.empty())
        std::printf(" none\n");
}

} // namespace corvella::bench
