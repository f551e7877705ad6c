/*
 * Makes one process per session the owner of a D-Bus name and lets later launches pass their
 * command to it. `claim` tries to take the name and otherwise calls the owner through `handOver`.
 * In the owner, the exported slots turn such calls into `verbRequested` or `activateRequested`, so
 * the recording and the window are handled by whoever listens to those signals. `m_bus` is set
 * only in the owner.
 */
#include "app/RemoteControl.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>

namespace corvella {

namespace {

QString methodFor(RecordingVerb verb)
{
    switch (verb) {
    case RecordingVerb::start:
        return QStringLiteral("StartRecording");
    case RecordingVerb::stop:
        return QStringLiteral("StopRecording");
    case RecordingVerb::toggle:
        return QStringLiteral("ToggleRecording");
    case RecordingVerb::none:
        break;
    }
    // Without a verb the launch only asks for the window; `Activate` is the one method that takes
    // arguments.
    return QStringLiteral("Activate");
}

} // namespace

RemoteControl::RemoteControl(QObject *parent) : QObject(parent) {}

RemoteControl::~RemoteControl()
{
    // Only an owner has something to take off the bus. The object goes before the name, so a
    // launch calling in between gets an error and tries to claim again.
    if (!m_bus)
        return;
    m_bus->unregisterObject(QString::fromLatin1(kPath));
    m_bus->unregisterService(QString::fromLatin1(kService));
}

QVariantMap RemoteControl::launchPlatformData()
{
    QVariantMap data;
    // Unset and empty variables are both left out, so a key that is present has a usable value.
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    if (const QString id = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !id.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), id);
    return data;
}

QString RemoteControl::activationToken(const QVariantMap &platformData, const QString &platformName)
{
    // Only the exact name "wayland" selects the activation token; any other platform, such as
    // "xcb", gets the startup id. A missing key yields an empty string.
    const QString key = platformName == QLatin1String("wayland")
                            ? QStringLiteral("activation-token")
                            : QStringLiteral("desktop-startup-id");
    return platformData.value(key).toString();
}

RemoteControl::Claim RemoteControl::claim(QDBusConnection bus, RecordingVerb verb,
                                          const QStringList &arguments,
                                          const QVariantMap &platformData)
{
    if (!bus.isConnected())
        return Claim::noBus;
    const QString path = QString::fromLatin1(kPath);
    // The object is registered before the name: once another process can see the name, its call
    // must find the slots. The paths below that do not end as owner unregister it again.
    if (!bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots))
        return Claim::noBus;
    // The owner may be quitting between our attempt and the hand-over: then try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Registering is atomic on the bus: of two launches at once exactly one owns the name.
        if (bus.registerService(QString::fromLatin1(kService))) {
            m_bus = bus;
            return Claim::owner;
        }
        if (handOver(bus, verb, arguments, platformData)) {
            bus.unregisterObject(path);
            return Claim::handedOver;
        }
    }
    bus.unregisterObject(path);
    // So `noBus` also covers three rounds in which neither the name nor a hand-over could be had.
    return Claim::noBus;
}

bool RemoteControl::handOver(QDBusConnection &bus, RecordingVerb verb, const QStringList &arguments,
                             const QVariantMap &platformData)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), methodFor(verb));
    // The recording methods take no parameters, and a call with extra arguments would not match
    // them.
    if (verb == RecordingVerb::none)
        call << arguments << platformData;
    // Blocks for at most 10 seconds. An error reply, as when the owner has just left, or a timeout
    // counts as not handed over and lets `claim` try again.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void RemoteControl::Activate(const QStringList &arguments, const QVariantMap &platformData)
{
    // A verb among the arguments wins over showing the window. The token is chosen by this
    // process's platform, since its window is the one to come forward.
    const RecordingVerb verb = recordingVerb(arguments);
    if (verb != RecordingVerb::none)
        emit verbRequested(verb);
    else
        emit activateRequested(activationToken(platformData, QGuiApplication::platformName()));
}

void RemoteControl::StartRecording()
{
    emit verbRequested(RecordingVerb::start);
}

void RemoteControl::StopRecording()
{
    emit verbRequested(RecordingVerb::stop);
}

void RemoteControl::ToggleRecording()
{
    emit verbRequested(RecordingVerb::toggle);
}

} // namespace corvella
