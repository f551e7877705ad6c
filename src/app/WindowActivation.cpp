#include "app/WindowActivation.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace corvella::WindowActivation {

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// The startup-notification message that ends the launch feedback of `id`: broadcast to the root
// window in 20-byte pieces, the first as _NET_STARTUP_INFO_BEGIN.
void sendStartupRemove(xcb_connection_t *connection, xcb_window_t window, const QByteArray &id)
{
    const QByteArray message = "remove: ID=" + id + '\0';
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    event.type = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    for (qsizetype offset = 0; offset < message.size(); offset += 20) {
        std::memset(event.data.data8, 0, sizeof event.data.data8);
        std::memcpy(event.data.data8, message.constData() + offset,
                    size_t(std::min<qsizetype>(20, message.size() - offset)));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
        event.type = more;
    }
}

// Window managers activate a mapped window whose _NET_STARTUP_ID changes, judged by the time
// the id carries, as they would a window that appears for that launch.
void setStartupId(QWindow &window, const QByteArray &id)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const auto handle = xcb_window_t(window.winId());
    xcb_change_property(
        connection, XCB_PROP_MODE_REPLACE, handle, internAtom(connection, "_NET_STARTUP_ID"),
        internAtom(connection, "UTF8_STRING"), 8, uint32_t(id.size()), id.constData());
    sendStartupRemove(connection, handle, id);
    xcb_flush(connection);
}

} // namespace

void activate(QWindow &window, const QString &token)
{
    if (!token.isEmpty()) {
        if (QGuiApplication::platformName() == QLatin1String("wayland"))
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        else if (QGuiApplication::platformName() == QLatin1String("xcb"))
            setStartupId(window, token.toUtf8());
    }
    window.requestActivate();
}

} // namespace corvella::WindowActivation
