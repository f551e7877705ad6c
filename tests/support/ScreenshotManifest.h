#pragma once

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextStream>

// Beside each screenshot the tools write NAME.txt: the texts a reader can see in it, one a line,
// sorted, with every run of digits written as "#" (times, dates and versions change from run to
// run; words do not). A test compares these with the committed ones, so a text changed without
// new screenshots fails.

namespace corvella::test {

namespace manifest_detail {

// The part of `item` that is drawn: inside the window and every clipping ancestor; empty when
// the item or an ancestor is hidden or fully transparent.
inline QRectF drawnRect(const QQuickItem *item, const QRectF &windowRect)
{
    QRectF rect = item->mapRectToScene(item->boundingRect()) & windowRect;
    for (const QQuickItem *at = item; at && !rect.isEmpty(); at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0.0)
            return {};
        if (at != item && at->clip())
            rect &= at->mapRectToScene(at->boundingRect());
    }
    return rect;
}

inline void collect(const QQuickItem *item, const QRectF &windowRect, QSet<QString> &texts)
{
    if (!item->isVisible())
        return;
    const QVariant text = item->property("text");
    if (text.typeId() == QMetaType::QString) {
        QString value = text.toString().simplified();
        if (!value.isEmpty() && !drawnRect(item, windowRect).isEmpty())
            texts.insert(
                value.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("#")));
    }
    for (const QQuickItem *child : item->childItems())
        collect(child, windowRect, texts);
}

} // namespace manifest_detail

inline QStringList visibleTexts(QQuickWindow *window)
{
    QSet<QString> texts;
    const QRectF windowRect(QPointF(0, 0), window->size());
    manifest_detail::collect(window->contentItem(), windowRect, texts);
    QStringList sorted(texts.begin(), texts.end());
    sorted.sort();
    return sorted;
}

// Writes the manifest of the screenshot at `pngPath` (its name with .txt for .png).
inline bool writeTextManifest(QQuickWindow *window, const QString &pngPath)
{
    QString path = pngPath;
    path.replace(QRegularExpression(QStringLiteral("\\.png$")), QStringLiteral(".txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    for (const QString &text : visibleTexts(window))
        out << text << '\n';
    return true;
}

} // namespace corvella::test
