#pragma once

#include <QString>

class QWindow;

namespace corvella {

// Brings a window to the front with the activation token of whatever asked for it, so that a
// compositor or window manager that prevents focus stealing lets it through: on Wayland the
// xdg-activation token (Qt reads XDG_ACTIVATION_TOKEN when asked to activate), on X11 the
// startup id set as the window's _NET_STARTUP_ID, whose launch feedback is then ended. Without
// a token the window just asks for the focus. Main thread.
namespace WindowActivation {

void activate(QWindow &window, const QString &token);

} // namespace WindowActivation

} // namespace corvella
