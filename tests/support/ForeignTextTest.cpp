/*
 * Checks how plain turns text from elsewhere into one line for display: first what it removes,
 * turns into spaces or keeps, then how it shortens to a limit counted in UTF-16 code units.
 */
#include "support/ForeignText.h"

#include <gtest/gtest.h>

using corvella::ForeignText::plain;

TEST(ForeignText, KeepsOneHonestLineOfWhatAnotherProgramNamed)
{
    // The literal is split after \x7f because the b and e of "bell" would otherwise be read as
    // further hex digits.
    const std::pair<const char *, const char *> cases[] = {
        {"Player", "Player"},
        {"<b>Bold</b> &amp;", "<b>Bold</b> &amp;"}, // markup is text, shown as it stands
        {"Safe \u202Egnp.exe", "Safe gnp.exe"},
        {"\u2067abc\u2069 \u200Fx\u200E\u061Cy\u202A\u202B\u202C\u202D", "abc xy"},
        {"Two\nlines\r\n\tand a\x7f"
         "bell\x07",
         "Two lines and a bell"},
        {"  spaced \u2028 out\u2029 ", "spaced out"},
        {"zero\u200Bwidth\uFEFF", "zerowidth"},
        {"\u05E9\u05DC\u05D5\u05DD Radio", "\u05E9\u05DC\u05D5\u05DD Radio"}, // RTL letters stay
        {"family \U0001F468\u200D\U0001F469", "family \U0001F468\u200D\U0001F469"},
        {"\n\u202E\t", ""},
    };
    for (const auto &[raw, shown] : cases)
        EXPECT_EQ(plain(QString::fromUtf8(raw)), QString::fromUtf8(shown)) << raw;
}

TEST(ForeignText, CutsALongNameAtACharacterAndSaysSo)
{
    const QString longName = QString(300, 'a');
    // The ellipsis counts towards the limit: 19 letters and the mark make 20.
    EXPECT_EQ(plain(longName, 20), QString(19, 'a') + QChar(0x2026));
    EXPECT_EQ(plain(QString(20, 'a'), 20), QString(20, 'a'));
    // A cut never splits a character made of two code units or of a letter and its accent.
    const QString emoji = QString::fromUtf8("ab\U0001F600\U0001F600");
    // Limit 4 leaves three units for text, but the third is half of a surrogate pair, so only "ab"
    // stays.
    EXPECT_EQ(plain(emoji, 4), QString::fromUtf8("ab") + QChar(0x2026));
    const QString accented = QString::fromUtf8("abe\u0301e\u0301");
    EXPECT_EQ(plain(accented, 4), QString::fromUtf8("ab") + QChar(0x2026));
    EXPECT_LE(plain(QString(1 << 20, 'x')).size(), corvella::ForeignText::kMaximumLength);
}
