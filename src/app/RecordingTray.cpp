#include "app/RecordingTray.h"

#include "session/AppState.h"
#include "session/RecordingTimer.h"
#include "ui/Palette.h"
#include "ui/SymbolImageProvider.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

namespace corvella {

namespace {

QIcon recordIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(SymbolImageProvider::render(
            QStringLiteral("record.circle.fill"), Palette::signalRed(), QSize(size, size))));
    return icon;
}

} // namespace

RecordingTray::RecordingTray(AppState &appState, RecordingTimer &timer, PanelFactory makePanel,
                             std::function<void()> openMainWindow, QObject *parent)
    : QObject(parent), m_appState(&appState), m_timer(&timer), m_makePanel(std::move(makePanel)),
      m_openMainWindow(std::move(openMainWindow))
{
    connect(&appState, &AppState::isRecordingChanged, this, &RecordingTray::follow);
    connect(&timer, &RecordingTimer::elapsedChanged, this, &RecordingTray::updateText);
    follow();
}

bool RecordingTray::isHostAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

RecordingTray::~RecordingTray()
{
    if (m_panel)
        delete m_panel.data();
}

QString RecordingTray::accessibleLabel(const QString &compactClockText)
{
    return tr("Corvella Record, recording, ") + compactClockText;
}

QString RecordingTray::toolTip() const
{
    return m_icon ? m_icon->toolTip() : QString();
}

bool RecordingTray::isShown() const
{
    return m_icon && m_icon->isVisible();
}

void RecordingTray::follow()
{
    const bool recording = m_appState && m_appState->isRecording();
    if (!recording) {
        if (m_panel)
            m_panel->hide();
        // The stop may come from this very menu: its action is still running.
        if (m_icon) {
            m_icon->hide();
            m_icon.release()->deleteLater();
        }
        if (m_menu)
            m_menu.release()->deleteLater();
        return;
    }
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>(recordIcon());
    // Hosts that only show a menu for a tray item still offer both actions.
    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(tr("Open Corvella Record"), this, [this] {
        if (m_openMainWindow)
            m_openMainWindow();
    });
    m_menu->addAction(tr("Stop"), this, [this] {
        if (m_appState)
            m_appState->stopRecordingNow();
    });
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    togglePanel();
            });
    updateText();
    m_icon->show();
}

void RecordingTray::updateText()
{
    if (!m_icon || !m_timer)
        return;
    m_icon->setToolTip(accessibleLabel(m_timer->compactClockText()));
}

void RecordingTray::togglePanel()
{
    if (!m_panel && m_makePanel)
        m_panel = m_makePanel();
    if (!m_panel)
        return;
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    placePanel();
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
}

void RecordingTray::placePanel()
{
    const QRect anchor = m_icon ? m_icon->geometry() : QRect();
    QScreen *screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = m_panel->size();
    QPoint origin = anchor.isValid()
                        ? QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 4)
                        : QPoint(area.right() - size.width() - 8, area.top() + 8);
    if (origin.y() + size.height() > area.bottom())
        origin.setY(anchor.top() - size.height() - 4);
    origin.setX(std::clamp(origin.x(), area.left(), area.right() - size.width()));
    origin.setY(std::clamp(origin.y(), area.top(), area.bottom() - size.height()));
    m_panel->setPosition(origin);
}

} // namespace corvella
