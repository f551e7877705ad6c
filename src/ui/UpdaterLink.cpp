/*
 * Holds the one object through which the views find the installed update service.
 */
#include "ui/UpdaterLink.h"

#include <QQmlEngine>

namespace corvella {

UpdaterLink &UpdaterLink::shared()
{
    static auto *link = new UpdaterLink;
    return *link;
}

UpdaterLink *UpdaterLink::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine would own the shared object and could delete it.
    QJSEngine::setObjectOwnership(&shared(), QJSEngine::CppOwnership);
    return &shared();
}

void UpdaterLink::install(QObject *service)
{
    m_service = service;
    emit serviceChanged();
}

} // namespace corvella
