#pragma once

#include <QString>

namespace corvella {

// Text that another program chose (an application's or device's name, a stream property, a
// path) made safe to show as one line: bidirectional controls removed, so "Safe \u202Egnp.exe"
// cannot pose as "Safe exe.png"; control characters, line and paragraph separators replaced by a
// space and runs of spaces collapsed; invisible characters removed; at most `maximumLength`
// characters, cut at a character boundary and ended with "…". The views show such text as plain
// text; this keeps what they are given a single honest line.
namespace ForeignText {

inline constexpr qsizetype kMaximumLength = 160;
// Paths are shown elided in the middle, so they keep their end.
inline constexpr qsizetype kMaximumPathLength = 4096;

QString plain(const QString &text, qsizetype maximumLength = kMaximumLength);

} // namespace ForeignText

} // namespace corvella
