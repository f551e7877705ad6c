#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvella {

class HapticFeedbackPerformer;

// The behaviour of a channel fader: a linear travel from 0 to `maxValue`, a magnetic detent
// around `unity` that ticks once on entry, click-to-set and assistive steps of 0.1. Every user
// change goes through `applyValue` and is announced by `valueEdited`. Main thread.
class ChannelFaderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(float maxValue READ maxValue WRITE setMaxValue NOTIFY rangeChanged)
    Q_PROPERTY(float unity READ unity WRITE setUnity NOTIFY rangeChanged)
    Q_PROPERTY(float detentWidth READ detentWidth WRITE setDetentWidth NOTIFY rangeChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool inDetent READ inDetent NOTIFY inDetentChanged)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY valueChanged)
    Q_PROPERTY(float step READ step CONSTANT)

public:
    explicit ChannelFaderModel(QObject *parent = nullptr);
    ChannelFaderModel(HapticFeedbackPerformer &performer, QObject *parent = nullptr);

    static constexpr float kStep = 0.1f;
    float step() const { return kStep; }

    float value() const { return m_value; }
    // Shows a value given from outside; not a user change.
    void setValue(float value);
    float maxValue() const { return m_maxValue; }
    void setMaxValue(float value);
    float unity() const { return m_unity; }
    void setUnity(float value);
    float detentWidth() const { return m_detentWidth; }
    void setDetentWidth(float value);
    bool isEnabled() const { return m_isEnabled; }
    void setIsEnabled(bool enabled);
    bool inDetent() const { return m_inDetent; }
    // "<value / unity × 100, truncated> percent".
    QString accessibleValue() const;

    // The one path of user changes: snaps into the detent band, else takes `v` as it is.
    Q_INVOKABLE void applyValue(float v);
    // A pointer at `x` in the fader's coordinates over a track `width` wide; `x` may lie
    // beyond either end. Ignored while disabled or without width.
    Q_INVOKABLE void pointerAt(double x, double width);
    Q_INVOKABLE void increment();
    Q_INVOKABLE void decrement();

    // Where the handle stands for `value` on a track `width` wide.
    Q_INVOKABLE double handleX(float value, double width) const;
    Q_INVOKABLE double unityX(double width) const;
    // The width of the live level, which reaches the unity mark at a level of 1 and never
    // beyond.
    Q_INVOKABLE double levelWidth(float level, double width) const;

signals:
    void valueChanged();
    void rangeChanged();
    void isEnabledChanged();
    void inDetentChanged();
    // A user change; `snapped` is true when it entered the detent (the view animates it).
    void valueEdited(float value, bool snapped);

private:
    void setInDetent(bool inDetent);

    HapticFeedbackPerformer &m_performer;
    float m_value = 1.0f;
    float m_maxValue = 1.5f;
    float m_unity = 1.0f;
    float m_detentWidth = 0.05f;
    bool m_isEnabled = true;
    bool m_inDetent = false;
};

} // namespace corvella
