#pragma once

// The program as it runs (the PipeWire backends, the shared state and the main window) inside
// a private PipeWire session, for the benchmarks that measure it live. Main thread.

#include "PrivateAudioSession.h"
#include "app/AppShell.h"
#include "app/Platform.h"
#include "session/AppState.h"
#include "session/RecordingTimer.h"
#include "support/Settings.h"
#include "support/TestUtil.h"
#include "ui/UiSetup.h"
#include "ui/ViewContext.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>
#include <memory>
#include <optional>

namespace corvella::bench {

class ProgramInSession {
public:
    // Starts the session; false (and a message on stderr) when it cannot.
    bool startSession()
    {
        prepareApplication();
        QString error;
        if (!session.start(&error)) {
            std::fprintf(stderr, "bench: no private session: %s\n", qPrintable(error));
            return false;
        }
        return true;
    }

    // The application object's settings that main() makes before anything else.
    static void prepareApplication()
    {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        UiSetup::installTranslations();
        UiSetup::chooseRenderer();
    }

    // Starts the program in the session and opens its main window, as main() does.
    void startProgram()
    {
        Settings::standard().setHasCompletedOnboarding(true);
        Platform::install();
        state = &AppState::shared();
        ViewContext::shared().install(state, &RecordingTimer::shared(), &Settings::standard());
        UiSetup::prepareEngine(engine);
        shell = std::make_unique<AppShell>(engine, *state, RecordingTimer::shared(), [] {});
        qmlRegisterSingletonInstance("Corvella.App", 1, 0, "Shell", shell.get());
        shell->openWindow(QStringLiteral("main"));
    }

    // The listed source of a process, once it is listed.
    std::optional<QString>
    waitForSourceOf(qint64 pid, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::optional<QString> found;
        test::spinUntil(
            [&] {
                for (const RecordingSource &source : state->appSources()) {
                    if (source.pid() == pid)
                        found = source.id;
                }
                return found.has_value();
            },
            timeout);
        return found;
    }

    QQuickWindow *window() const { return shell->window(QStringLiteral("main")); }

    e2e::PrivateAudioSession session;
    QQmlEngine engine;
    AppState *state = nullptr;
    std::unique_ptr<AppShell> shell;
};

} // namespace corvella::bench
