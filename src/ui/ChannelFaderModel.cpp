/*
 * Turns pointer positions and steps into a fader value that sticks to a unity mark, and maps
 * values back to pixel positions for drawing. Pointer and step input both end in applyValue, which
 * handles the detent and reports the edit; the plain setters only store and notify. The geometry
 * methods share one linear scale from 0 to the maximum.
 */
#include "ui/ChannelFaderModel.h"

#include "ui/HapticFeedbackPerformer.h"

#include <algorithm>
#include <cmath>

namespace corvella {

ChannelFaderModel::ChannelFaderModel(QObject *parent)
    : ChannelFaderModel(HapticFeedbackPerformer::defaultPerformer(), parent)
{
}

ChannelFaderModel::ChannelFaderModel(HapticFeedbackPerformer &performer, QObject *parent)
    : QObject(parent), m_performer(performer)
{
}

void ChannelFaderModel::setValue(float value)
{
    // Bypasses the detent and emits no valueEdited, so a value set from outside is not reported
    // back as an edit.
    m_value = value;
    emit valueChanged();
}

void ChannelFaderModel::setMaxValue(float value)
{
    m_maxValue = value;
    emit rangeChanged();
}

void ChannelFaderModel::setUnity(float value)
{
    m_unity = value;
    emit rangeChanged();
}

void ChannelFaderModel::setDetentWidth(float value)
{
    m_detentWidth = value;
    emit rangeChanged();
}

void ChannelFaderModel::setIsEnabled(bool enabled)
{
    m_isEnabled = enabled;
    emit isEnabledChanged();
}

void ChannelFaderModel::setInDetent(bool inDetent)
{
    if (inDetent == m_inDetent)
        return;
    m_inDetent = inDetent;
    emit inDetentChanged();
}

QString ChannelFaderModel::accessibleValue() const
{
    const double percent = m_unity != 0 ? double(m_value) / double(m_unity) * 100 : 0;
    // The cast drops the fraction, so 99.9 reads as 99; infinity and NaN have no integer form and
    // read as 0.
    return tr("%1 percent").arg(std::isfinite(percent) ? qint64(percent) : 0);
}

void ChannelFaderModel::applyValue(float v)
{
    bool snapped = false;
    if (std::fabs(v - m_unity) < m_detentWidth) {
        // Feedback fires only on entering the detent; further moves inside it keep the value at
        // unity and report snapped as false.
        if (!m_inDetent) {
            setInDetent(true);
            m_performer.performAlignment();
            snapped = true;
        }
        m_value = m_unity;
    } else {
        setInDetent(false);
        m_value = v;
    }
    emit valueChanged();
    emit valueEdited(m_value, snapped);
}

void ChannelFaderModel::pointerAt(double x, double width)
{
    if (!m_isEnabled || !(width > 0) || !std::isfinite(x))
        return;
    // With a maximum of 1.5, x 150 in a width of 200 gives 1.125; positions beyond either end are
    // clamped.
    const double v = x / width * double(m_maxValue);
    applyValue(float(std::clamp(v, 0.0, double(m_maxValue))));
}

void ChannelFaderModel::increment()
{
    applyValue(std::min(m_maxValue, m_value + kStep));
}

void ChannelFaderModel::decrement()
{
    applyValue(std::max(0.0f, m_value - kStep));
}

double ChannelFaderModel::handleX(float value, double width) const
{
    if (!(m_maxValue > 0))
        return 0;
    return double(std::min(m_maxValue, std::max(0.0f, value))) / double(m_maxValue) * width;
}

double ChannelFaderModel::unityX(double width) const
{
    if (!(m_maxValue > 0))
        return 0;
    return double(m_unity) / double(m_maxValue) * width;
}

double ChannelFaderModel::levelWidth(float level, double width) const
{
    // A level of 1 reaches exactly the unity mark and higher levels stop there: with unity 1,
    // maximum 2 and width 200, level 0.5 gives 50.
    return std::max(0.0, double(std::min(level, 1.0f)) * unityX(width));
}

} // namespace corvella
