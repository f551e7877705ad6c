#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvella {

// The colours of the console look. Each is created once, on first use, from any thread. QML sees
// them, the standard colours the views use beside them and the text sizes of the views through
// the `Theme` singleton.
class Palette : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor consoleTop READ consoleTop CONSTANT)
    Q_PROPERTY(QColor consoleBottom READ consoleBottom CONSTANT)
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor recordRedTop READ recordRedTop CONSTANT)
    Q_PROPERTY(QColor recordRedBottom READ recordRedBottom CONSTANT)
    Q_PROPERTY(QColor meterGreen READ meterGreen CONSTANT)
    Q_PROPERTY(QColor signalRed READ signalRed CONSTANT)
    Q_PROPERTY(QColor stopButtonRed READ stopButtonRed CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor yellow READ yellow CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    Q_PROPERTY(int caption2Size READ caption2Size CONSTANT)
    Q_PROPERTY(int captionSize READ captionSize CONSTANT)
    Q_PROPERTY(int calloutSize READ calloutSize CONSTANT)
    Q_PROPERTY(int bodySize READ bodySize CONSTANT)
    Q_PROPERTY(int headlineSize READ headlineSize CONSTANT)
    Q_PROPERTY(int title3Size READ title3Size CONSTANT)

public:
    using QObject::QObject;

    // Text sizes in logical pixels, after the desktop's usual text styles.
    static constexpr int kCaption2Size = 10;
    static constexpr int kCaptionSize = 11;
    static constexpr int kCalloutSize = 12;
    static constexpr int kBodySize = 13;
    static constexpr int kHeadlineSize = 13;
    static constexpr int kTitle3Size = 15;

    int caption2Size() const { return kCaption2Size; }
    int captionSize() const { return kCaptionSize; }
    int calloutSize() const { return kCalloutSize; }
    int bodySize() const { return kBodySize; }
    int headlineSize() const { return kHeadlineSize; }
    int title3Size() const { return kTitle3Size; }

    // The desktop's fixed-pitch font, for digits that must not move.
    static QString monospaceFamily();

    static QColor consoleTop();
    static QColor consoleBottom();
    static QColor amber();
    static QColor recordRedTop();
    static QColor recordRedBottom();
    static QColor meterGreen();
    // The resource colour "SignalRed", read from the compiled-in colour catalogue.
    static QColor signalRed();
    // A red dark enough for white text on it (about 6.5:1), for buttons that stop a recording.
    static QColor stopButtonRed();
    // A colour of the catalogue by name; invalid when the catalogue has no such colour.
    static QColor namedColor(const QString &name);

    static QColor red();
    static QColor orange();
    static QColor green();
    static QColor yellow();
    // The desktop's accent (selection) colour.
    static QColor accent();
};

} // namespace corvella
