/*
 * Checks the one line of status text, with its style and weight, that is chosen from the recording
 * flags, the number of selected sources and the hint. A table of cases runs through a single pure
 * function.
 */
#include "ui/StatusLine.h"
#include "ui/UiSetup.h"

#include <gtest/gtest.h>

using namespace corvella;
using Style = StatusLine::Style;

TEST(StatusLine, TheFirstMatchingStateDecidesTextStyleAndWeight)
{
    // Qt takes plural forms such as "1 source" and "3 sources" from an installed translation, so
    // this precedes the first text.
    UiSetup::installTranslations();
    struct Case {
        bool recording, starting, stopping;
        int selected;
        bool hint;
        StatusLine expected;
    };
    const QString ready1 = QString::fromUtf8("Ready · 1 source armed");
    const QString ready3 = QString::fromUtf8("Ready · 3 sources armed");
    // The upper rows also set conditions of lower rank, which proves the order: with all three
    // flags true, "Recording" wins.
    const Case cases[] = {
        {true, true, true, 2, true, {"Recording", Style::signalRed, false}},
        {false, true, true, 2, true, {QString::fromUtf8("Starting…"), Style::amber, false}},
        {false, false, true, 2, true, {QString::fromUtf8("Saving…"), Style::amber, false}},
        {false, false, false, 1, true, {ready1, Style::secondary, false}},
        {false, false, false, 3, false, {ready3, Style::secondary, false}},
        {false, false, false, 0, true, {"First, tick a source below", Style::orange, true}},
        {false, false, false, 0, false, {"Select sources below", Style::secondary, false}},
    };
    for (const Case &c : cases) {
        const StatusLine line =
            StatusLine::describe(c.recording, c.starting, c.stopping, c.selected, c.hint);
        EXPECT_EQ(line.text, c.expected.text);
        EXPECT_EQ(line.style, c.expected.style) << line.text.toStdString();
        EXPECT_EQ(line.bold, c.expected.bold) << line.text.toStdString();
    }
}
