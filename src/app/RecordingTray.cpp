/*
 * Keeps one tray item in step with the recording state. AppState's change signal drives `follow`,
 * which builds either a StatusNotifierItem or, failing that, a QSystemTrayIcon, and tears it down
 * when recording ends; the timer's signal refreshes the texts in between. Clicks and menu entries
 * lead back to opening the main window, stopping the recording or toggling the panel. The panel is
 * made on first use and outlives the single recording.
 */
#include "app/RecordingTray.h"

#include "app/StatusNotifierItem.h"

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

#include <utility>

namespace corvella {

namespace {

QIcon recordIcon()
{
    QIcon icon;
    // Several sizes go in because `StatusNotifierItem::setIcon` sends one pixmap for each size the
    // icon reports, which lets the host pick a fitting one.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(SymbolImageProvider::render(
            QStringLiteral("record.circle.fill"), Palette::signalRed(), QSize(size, size))));
    return icon;
}

} // namespace

RecordingTray::RecordingTray(AppState &appState, RecordingTimer &timer, PanelFactory makePanel,
                             WindowOpener openMainWindow, QObject *parent)
    : QObject(parent), m_appState(&appState), m_timer(&timer), m_makePanel(std::move(makePanel)),
      m_openMainWindow(std::move(openMainWindow))
{
    connect(&appState, &AppState::isRecordingChanged, this, &RecordingTray::follow);
    connect(&timer, &RecordingTimer::elapsedChanged, this, &RecordingTray::updateText);
    // A recording may already be running, and then no change signal would come to show the item.
    follow();
}

bool RecordingTray::isHostAvailable()
{
    return StatusNotifierItem::isHostAvailable() || QSystemTrayIcon::isSystemTrayAvailable();
}

RecordingTray::~RecordingTray()
{
    // The factory's window is deleted here; the QPointer is null if something else deleted it
    // first.
    if (m_panel)
        delete m_panel.data();
}

QString RecordingTray::accessibleLabel(const QString &compactClockText)
{
    return tr("Corvella Record, recording, ") + compactClockText;
}

QString RecordingTray::labelGuide(const QString &label)
{
    // Only digits change, so separators keep their width: "1:07" gives "0:00", and the guide stays
    // the same until the label gains a character.
    QString guide = label;
    for (QChar &character : guide) {
        if (character.isDigit())
            character = u'0';
    }
    return guide;
}

QString RecordingTray::toolTip() const
{
    if (m_item)
        return m_item->toolTip().title;
    return m_icon ? m_icon->toolTip() : QString();
}

bool RecordingTray::isShown() const
{
    return (m_item && m_item->isPublished()) || (m_icon && m_icon->isVisible());
}

void RecordingTray::follow()
{
    const bool recording = m_appState && m_appState->isRecording();
    if (!recording) {
        remove();
        return;
    }
    // A repeated signal during one recording must not build a second item.
    if (m_item || m_icon)
        return;
    if (StatusNotifierItem::isHostAvailable())
        showStatusNotifierItem();
    // Also reached when a host was found but `publish` failed, since `m_item` is set only on
    // success.
    if (!m_item)
        showTrayIcon();
    updateText();
}

void RecordingTray::remove()
{
    if (m_panel)
        m_panel->hide();
    // The stop may come from this very menu: its action is still running.
    if (m_item) {
        // Withdrawing takes effect at once while deletion waits for the event loop. `release`
        // empties the pointer, so a recording that starts before then gets a new item from
        // `follow`.
        m_item->withdraw();
        m_item.release()->deleteLater();
    }
    if (m_icon) {
        m_icon->hide();
        m_icon.release()->deleteLater();
    }
    if (m_menu)
        m_menu.release()->deleteLater();
}

void RecordingTray::showStatusNotifierItem()
{
    auto item = std::make_unique<StatusNotifierItem>();
    item->setIcon(recordIcon());
    item->menu().addEntry(tr("Open Corvella Record"), [this] { openMainWindow(); });
    item->menu().addEntry(tr("Stop"), [this] { stop(); });
    connect(item.get(), &StatusNotifierItem::activated, this, &RecordingTray::openMainWindow);
    connect(item.get(), &StatusNotifierItem::secondaryActivated, this, &RecordingTray::togglePanel);
    connect(item.get(), &StatusNotifierItem::contextMenuRequested, this,
            &RecordingTray::togglePanel);
    connect(item.get(), &StatusNotifierItem::activationTokenProvided, this,
            [this](const QString &token) { m_activationToken = token; });
    // Icon, menu and connections are complete before the host can ask for them. If publishing
    // fails, the local pointer destroys the item.
    if (item->publish())
        m_item = std::move(item);
}

void RecordingTray::showTrayIcon()
{
    m_icon = std::make_unique<QSystemTrayIcon>(recordIcon());
    // Hosts that only show a menu for a tray item still offer both actions.
    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(tr("Open Corvella Record"), this, &RecordingTray::openMainWindow);
    m_menu->addAction(tr("Stop"), this, &RecordingTray::stop);
    // The icon does not take ownership of the menu, so `m_menu` has to keep it alive.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    togglePanel();
            });
    m_icon->show();
}

void RecordingTray::openMainWindow()
{
    // A token serves one activation: taking it out keeps a later opening from reusing it.
    const QString token = std::exchange(m_activationToken, QString());
    if (m_openMainWindow)
        m_openMainWindow(token);
}

void RecordingTray::stop()
{
    if (m_appState)
        m_appState->stopRecordingNow();
}

void RecordingTray::updateText()
{
    if (!m_timer)
        return;
    const QString time = m_timer->compactClockText();
    const QString text = accessibleLabel(time);
    // The item's setters ignore unchanged text, so a timer signal that leaves the clock text as it
    // was sends nothing over the bus.
    if (m_item) {
        m_item->setTitle(text);
        m_item->setToolTip(text);
        m_item->setLabel(time, labelGuide(time));
    }
    if (m_icon)
        m_icon->setToolTip(text);
}

void RecordingTray::togglePanel(QPoint anchor)
{
    // Made on first use and again if the earlier window was deleted; the factory may also be
    // absent or return null.
    if (!m_panel && m_makePanel)
        m_panel = m_makePanel();
    if (!m_panel)
        return;
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    // Placed while still hidden, so that it does not appear elsewhere first and then jump.
    placePanel(anchor);
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
}

void RecordingTray::placePanel(QPoint clicked)
{
    // The icon's own geometry wins; the click position, as a one-pixel rectangle, stands in when
    // there is none. A null point (0, 0) counts as unknown.
    QRect anchor = m_icon ? m_icon->geometry() : QRect();
    if (!anchor.isValid() && !clicked.isNull())
        anchor = QRect(clicked, QSize(1, 1));
    QScreen *screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = m_panel->size();
    // Centred below the anchor, or in the top right corner without one. An icon at (1000, 0) of 24
    // by 24 and a panel 300 wide give x = 1011 - 150 = 861 and y = 23 + 4 = 27.
    QPoint origin = anchor.isValid()
                        ? QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 4)
                        : QPoint(area.right() - size.width() - 8, area.top() + 8);
    // A panel bar at the bottom of the screen leaves no room below: with the icon's top at 1056
    // and a panel 200 high, y becomes 1056 - 200 - 4 = 852.
    if (origin.y() + size.height() > area.bottom())
        origin.setY(anchor.top() - size.height() - 4);
    origin.setX(std::clamp(origin.x(), area.left(), area.right() - size.width()));
    origin.setY(std::clamp(origin.y(), area.top(), area.bottom() - size.height()));
    m_panel->setPosition(origin);
}

} // namespace corvella
