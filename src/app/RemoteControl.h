#pragma once

#include "app/CommandLine.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace corvella {

// The recorder's interface on the session bus: what later launches, scripts and the desktop's
// keyboard shortcuts ask of the running recorder. The first process of a session owns the
// well-known name; later ones hand their command over and end. Main thread.
class RemoteControl : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.corvella.CorvellaRecord")

public:
    static constexpr const char *kService = "app.corvella.CorvellaRecord";
    static constexpr const char *kPath = "/app/corvella/CorvellaRecord";
    static constexpr const char *kInterface = "app.corvella.CorvellaRecord";

    enum class Claim {
        owner,      // this process is the recorder of the session and serves the interface
        handedOver, // another one runs and took the command; this process should end
        noBus,      // no session bus: this process runs on its own
    };

    explicit RemoteControl(QObject *parent = nullptr);
    ~RemoteControl() override;

    // Serves the interface under the well-known name, or hands `verb` (or, without one, the
    // whole `arguments` and the launch's `platformData`) to the process that already owns it.
    Claim claim(QDBusConnection bus, RecordingVerb verb, const QStringList &arguments,
                const QVariantMap &platformData = {});

    // What the desktop gave this launch to bring a window forward, under the keys of the
    // freedesktop Application interface: "activation-token" (XDG_ACTIVATION_TOKEN) and
    // "desktop-startup-id" (DESKTOP_STARTUP_ID). Read before the toolkit starts, which takes
    // the startup id out of the environment.
    static QVariantMap launchPlatformData();
    // The token of `platformData` that the running windowing system understands; empty if none.
    static QString activationToken(const QVariantMap &platformData, const QString &platformName);

signals:
    // Shows the main window in front, with the token of the launch that asked (may be empty).
    void activateRequested(const QString &activationToken);
    void verbRequested(corvella::RecordingVerb verb);

public slots:
    // Shows the main window in front; the arguments of a later launch and its platform data
    // (as the freedesktop Application interface's Activate has them) come along.
    Q_SCRIPTABLE void Activate(const QStringList &arguments, const QVariantMap &platformData);
    Q_SCRIPTABLE void StartRecording();
    Q_SCRIPTABLE void StopRecording();
    Q_SCRIPTABLE void ToggleRecording();

private:
    bool handOver(QDBusConnection &bus, RecordingVerb verb, const QStringList &arguments,
                  const QVariantMap &platformData);

    std::optional<QDBusConnection> m_bus;
};

} // namespace corvella
