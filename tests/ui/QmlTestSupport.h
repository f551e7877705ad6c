#pragma once

#include "ui/UiSetup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace corvella::test {

// A QML engine that sees the Corvella.Ui module, collecting every warning it reports so that
// tests can demand none.
class QmlTestEngine {
public:
    QmlTestEngine()
    {
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Fusion"));
            UiSetup::installTranslations();
            return true;
        }();
        (void)styled;
        UiSetup::prepareEngine(engine);
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const auto &error : list)
                warnings.append(error.toString());
        });
    }

    // Creates the QML text's root object, or fails the test with the component's errors.
    template <typename T = QObject> std::unique_ptr<T> create(const QByteArray &qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Test.qml")));
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        auto *typed = qobject_cast<T *>(object.get());
        EXPECT_TRUE(typed) << "root object has another type";
        if (typed)
            (void)object.release(); // owned by the typed pointer from here on
        return std::unique_ptr<T>(typed);
    }

    QQmlEngine engine;
    QStringList warnings;
};

} // namespace corvella::test
