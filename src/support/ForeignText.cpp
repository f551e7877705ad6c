#include "support/ForeignText.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace corvella::ForeignText {

namespace {

bool isBidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

// Zero-width space, word joiner and invisible operators, byte order mark. Joiners (U+200C,
// U+200D) stay: scripts and emoji need them.
bool isInvisible(char32_t c)
{
    return c == 0x200B || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

bool isLineBreaking(char32_t c)
{
    return QChar::category(c) == QChar::Other_Control || c == 0x2028 || c == 0x2029;
}

// The text cut to at most `length` characters at a boundary between user-perceived characters.
QString cutAtCharacter(const QString &text, qsizetype length)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(length);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    return text.left(std::max<qsizetype>(finder.position(), 0));
}

} // namespace

QString plain(const QString &text, qsizetype maximumLength)
{
    QString result;
    result.reserve(std::min(text.size(), maximumLength * 2));
    bool pendingSpace = false;
    const QList<uint> codePoints = text.toUcs4();
    for (const char32_t c : codePoints) {
        if (isBidiControl(c) || isInvisible(c))
            continue;
        if (isLineBreaking(c) || QChar::isSpace(c)) {
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace)
            result.append(QLatin1Char(' '));
        pendingSpace = false;
        result.append(QString::fromUcs4(&c, 1));
        if (result.size() > maximumLength * 2)
            break; // enough to cut from, however long the input
    }
    if (result.size() <= maximumLength)
        return result;
    return cutAtCharacter(result, maximumLength - 1).trimmed() + QChar(0x2026);
}

} // namespace corvella::ForeignText
