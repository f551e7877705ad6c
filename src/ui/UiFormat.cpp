/*
 * Formats a volume and a file name for display.
 */
#include "ui/UiFormat.h"

#include <QUrl>

#include <cmath>

namespace corvella {

QString UiFormat::volumeText(float volume)
{
    const double percent = std::round(double(volume) * 100);
    // NaN and infinity show as "0%", since converting either to an integer is undefined.
    return QStringLiteral("%1%").arg(std::isfinite(percent) ? qint64(percent) : 0);
}

QString UiFormat::fileName(const QUrl &url)
{
    return url.fileName();
}

} // namespace corvella
