/*
 * Reads facts about processes from the text files and links below a proc-style root. Nothing is
 * cached: each call opens the files anew, and a process that ends in between shows up as an empty
 * or absent result. The climb to a responsible process is built on repeated status reads, with the
 * caller deciding what counts as an application.
 */
#include "platform/linux/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>

#include <unistd.h>

namespace corvella {

namespace {

// Reads up to a fixed limit and does not ask for the size, because files in /proc report 0. A
// longer command line is cut at 64 KiB.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

} // namespace

ProcessTable::ProcessTable(QString procRoot) : m_root(std::move(procRoot)) {}

QString ProcessTable::path(int32_t pid, const char *entry) const
{
    return m_root + QLatin1Char('/') + QString::number(pid) + QLatin1Char('/') +
           QLatin1String(entry);
}

std::vector<int32_t> ProcessTable::pids() const
{
    std::vector<int32_t> result;
    const QStringList entries = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        // Rejects names such as "self" and "sys", which are not numbers.
        const int pid = entry.toInt(&ok);
        if (ok && pid > 0)
            result.push_back(pid);
    }
    // The directory is listed by name, which puts "10" before "9"; callers get numeric order.
    std::sort(result.begin(), result.end());
    return result;
}

std::optional<ProcessTable::Status> ProcessTable::status(int32_t pid) const
{
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so the fields are
    // counted from the last closing parenthesis; the first after it is field 3.
    constexpr qsizetype kParent = 4 - 3;
    // These are positions after the parenthesis, counted from 0. In "42 (a (b) c) S 7 ..." the
    // name is "a (b) c", field 0 is "S" and field 1 is the parent 7; the start time is field 19.
    constexpr qsizetype kStartTime = 22 - 3;
    const QByteArray stat = readSmallFile(path(pid, "stat"));
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    // simplified() removes the space after the parenthesis, which would otherwise become an empty
    // first field and shift the others.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() <= kParent)
        return std::nullopt;
    bool ok = false;
    Status result;
    result.name = stat.mid(open + 1, close - open - 1);
    result.parent = fields[kParent].toInt(&ok);
    if (!ok)
        return std::nullopt;
    // A shorter line is still accepted and leaves the start time at 0; only the parent is
    // required.
    if (fields.size() > kStartTime)
        result.startTime = fields[kStartTime].toULongLong();
    return result;
}

std::optional<int32_t> ProcessTable::parentPID(int32_t pid) const
{
    const auto found = status(pid);
    return found ? std::optional<int32_t>(found->parent) : std::nullopt;
}

QByteArray ProcessTable::name(int32_t pid) const
{
    QByteArray comm = readSmallFile(path(pid, "comm"));
    while (comm.endsWith('\n'))
        comm.chop(1);
    return comm;
}

QString ProcessTable::executable(int32_t pid) const
{
    return QFileInfo(path(pid, "exe")).symLinkTarget();
}

QStringList ProcessTable::commandLine(int32_t pid) const
{
    QStringList result;
    // The data ends in a NUL, so splitting leaves an empty last part. Empty arguments are dropped
    // with it, so positions can differ from the real argv.
    for (const QByteArray &part : readSmallFile(path(pid, "cmdline")).split('\0')) {
        if (!part.isEmpty())
            result << QString::fromLocal8Bit(part);
    }
    return result;
}

QString ProcessTable::flatpakApplicationID(int32_t pid) const
{
    // Goes through the process's own root, so it sees the file inside its sandbox and not one of
    // this program's file system.
    const QByteArray info = readSmallFile(path(pid, "root/.flatpak-info"));
    bool inApplication = false;
    for (const QByteArray &raw : info.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // A "name=" line counts only inside this section; each further header switches it off
            // again.
            inApplication = line == "[Application]";
            continue;
        }
        if (inApplication && line.startsWith("name="))
            return QString::fromUtf8(line.mid(5).trimmed());
    }
    return {};
}

bool ProcessTable::isOwnedByCurrentUser(int32_t pid) const
{
    QFileInfo info(m_root + QLatin1Char('/') + QString::number(pid));
    // The owner of the process's folder stands for the owner of the process.
    return info.exists() && info.ownerId() == uint(getuid());
}

int32_t ProcessTable::responsiblePID(int32_t pid,
                                     const std::function<bool(int32_t)> &isApplication) const
{
    std::set<int32_t> seen;
    int32_t current = pid;
    // The process itself is asked first. Parent 0 ends the climb, and a pid met twice ends it too,
    // so a loop in the table cannot hang it.
    while (current > 0 && seen.insert(current).second) {
        if (isApplication(current))
            return current;
        const auto parent = parentPID(current);
        if (!parent)
            break;
        current = *parent;
    }
    return -1;
}

} // namespace corvella
