/*
 * Turns the recorder's flags and the number of armed sources into one translated line with its
 * style and weight, and turns a style into the string that the views use.
 */
#include "ui/StatusLine.h"

#include <QCoreApplication>

namespace corvella {

StatusLine StatusLine::describe(bool isRecording, bool isStartingRecording,
                                bool isStoppingRecording, int selectedCount, bool showSelectionHint)
{
    // The order matters when several inputs hold: while a recording runs with two sources armed,
    // the line reads Recording and not the count.
    if (isRecording)
        return {QCoreApplication::translate("ContentView", "Recording"), Style::signalRed, false};
    if (isStartingRecording)
        return {QCoreApplication::translate("ContentView", "Starting…"), Style::amber, false};
    if (isStoppingRecording)
        return {QCoreApplication::translate("ContentView", "Saving…"), Style::amber, false};
    if (selectedCount > 0) {
        // The English translation file gives this its singular and plural forms.
        return {QCoreApplication::translate("ContentView", "Ready · %n source(s) armed", nullptr,
                                            selectedCount),
                Style::secondary, false};
    }
    // Reached only when the count is zero or less, so the hint cannot hide the number of armed
    // sources.
    if (showSelectionHint) {
        return {QCoreApplication::translate("ContentView", "First, tick a source below"),
                Style::orange, true};
    }
    return {QCoreApplication::translate("ContentView", "Select sources below"), Style::secondary,
            false};
}

QString StatusLine::styleName(Style style)
{
    switch (style) {
    case Style::signalRed:
        return QStringLiteral("signalRed");
    case Style::amber:
        return QStringLiteral("amber");
    case Style::orange:
        return QStringLiteral("orange");
    // Leaves the switch for the return below, which also serves a value outside the enumerators.
    case Style::secondary:
        break;
    }
    return QStringLiteral("secondary");
}

} // namespace corvella
