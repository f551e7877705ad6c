#pragma once

#include "support/Task.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvella {

// An application's icon, fetched through the shared icon cache under `iconKey` and fitted into
// the item keeping its aspect ratio. A new key loads again; an empty key shows nothing.
// Main thread.
class AppIconView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int pid READ pid WRITE setPid NOTIFY pidChanged)
    Q_PROPERTY(QString iconKey READ iconKey WRITE setIconKey NOTIFY iconKeyChanged)
    Q_PROPERTY(bool hasIcon READ hasIcon NOTIFY hasIconChanged)

public:
    explicit AppIconView(QQuickItem *parent = nullptr);
    ~AppIconView() override;

    int pid() const { return m_pid; }
    void setPid(int pid);
    const QString &iconKey() const { return m_iconKey; }
    void setIconKey(const QString &key);
    bool hasIcon() const { return m_icon.has_value(); }

    void paint(QPainter *painter) override;

signals:
    void pidChanged();
    void iconKeyChanged();
    void hasIconChanged();

protected:
    void componentComplete() override;

private:
    void reload();

    int m_pid = 0;
    QString m_iconKey;
    std::optional<QImage> m_icon;
    quint64 m_generation = 0;
    Task<void> m_task;
};

} // namespace corvella
