#pragma once

#include <QString>

namespace corvella {

// The status line under the time display: what the recorder is doing, how many sources are
// armed, or that one must be chosen first. The first matching state decides.
struct StatusLine {
    enum class Style { signalRed, amber, secondary, orange };

    QString text;
    Style style = Style::secondary;
    bool bold = false;

    static StatusLine describe(bool isRecording, bool isStartingRecording, bool isStoppingRecording,
                               int selectedCount, bool showSelectionHint);
    // "signalRed", "amber", "secondary" or "orange", for the views.
    static QString styleName(Style style);

    bool operator==(const StatusLine &) const = default;
};

} // namespace corvella
