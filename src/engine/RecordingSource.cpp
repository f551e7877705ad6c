/*
 * Builds the three kinds of source and derives each one's id from its kind, so that the factories
 * share a single id scheme. The accessors flatten the variant into plain values, with 0 or an
 * empty string where a kind has no such value. The hashes cover the same fields as the defaulted
 * equality.
 */
#include "engine/RecordingSource.h"

#include "support/ForeignText.h"
#include "support/Text.h"

namespace corvella {

QString RecordingSource::idFor(const Kind &kind)
{
    if (std::holds_alternative<SystemAudio>(kind))
        return QString::fromLatin1(kSystemID);
    if (const auto *app = std::get_if<App>(&kind)) {
        // A bundle identifier gives the same id whatever the pid, so processes sharing one also
        // share an id. Without it the id lasts only as long as the process, for example
        // "app:pid:4242".
        if (app->bundleID)
            return QStringLiteral("app:") + *app->bundleID;
        return QStringLiteral("app:pid:") + QString::number(app->pid);
    }
    return QStringLiteral("mic:") + std::get<Microphone>(kind).deviceUID;
}

RecordingSource RecordingSource::systemAudio()
{
    Kind kind = SystemAudio{};
    return {idFor(kind), kind, Text::tr("System Audio"), false};
}

RecordingSource RecordingSource::app(std::int32_t pid, std::optional<QString> bundleID,
                                     const QString &name, bool isPlayingAudio)
{
    // Every name a view shows passes here: the desktop entry or process that chose it may have
    // put markup, direction overrides or line breaks in it.
    Kind kind = App{pid, std::move(bundleID)};
    return {idFor(kind), kind, ForeignText::plain(name), isPlayingAudio};
}

RecordingSource RecordingSource::microphone(QString deviceUID, const QString &name)
{
    Kind kind = Microphone{std::move(deviceUID)};
    return {idFor(kind), kind, ForeignText::plain(name), true};
}

QString RecordingSource::kindName() const
{
    if (isSystemAudio())
        return QStringLiteral("systemAudio");
    return isApp() ? QStringLiteral("app") : QStringLiteral("microphone");
}

int RecordingSource::pid() const
{
    const auto *app = std::get_if<App>(&kind);
    return app ? app->pid : 0;
}

QString RecordingSource::bundleIDText() const
{
    const auto *app = std::get_if<App>(&kind);
    // Empty both for other kinds and for an application without an identifier; isApp tells them
    // apart.
    return app && app->bundleID ? *app->bundleID : QString();
}

QString RecordingSource::deviceUID() const
{
    const auto *mic = std::get_if<Microphone>(&kind);
    return mic ? mic->deviceUID : QString();
}

size_t qHash(const RecordingSource::Kind &kind, size_t seed)
{
    seed = ::qHash(kind.index(), seed);
    if (const auto *app = std::get_if<RecordingSource::App>(&kind)) {
        seed = ::qHash(app->pid, seed);
        // Hashing the presence flag separates a missing identifier from an empty one, which
        // equality also treats as different.
        seed = ::qHash(app->bundleID.has_value(), seed);
        return app->bundleID ? ::qHash(*app->bundleID, seed) : seed;
    }
    if (const auto *mic = std::get_if<RecordingSource::Microphone>(&kind))
        return ::qHash(mic->deviceUID, seed);
    return seed;
}

size_t qHash(const RecordingSource &source, size_t seed)
{
    // isActive and name count too, so a source whose activity changed is a different key in a hash
    // container; use the id to find it across such changes.
    seed = ::qHash(source.id, seed);
    seed = qHash(source.kind, seed);
    seed = ::qHash(source.name, seed);
    return ::qHash(source.isActive, seed);
}

} // namespace corvella
