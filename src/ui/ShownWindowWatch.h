#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace corvella {

// Whether the window showing an object (the nearest item among its parents) is on screen:
// visible and not minimised. An object in no item counts as shown (a subscription made in
// C++). What follows it stops its work while hidden. Main thread.
class ShownWindowWatch : public QObject {
    Q_OBJECT
public:
    explicit ShownWindowWatch(QObject *watched);

    // Finds the item and follows its window; call once the object sits in its item (QML's
    // componentComplete).
    void start();
    bool isShown() const { return m_shown; }

signals:
    void shownChanged();

private:
    void follow(QQuickWindow *window);
    void update();

    QPointer<QQuickItem> m_item;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_visibility;
    bool m_shown = true;
};

} // namespace corvella
