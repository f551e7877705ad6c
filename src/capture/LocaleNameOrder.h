#pragma once

#include <QCollator>
#include <QString>

namespace corvella {

// Names compared case-insensitively under the current locale, as the listings sort them. One
// instance per sort: a collator is not meant to be shared between threads.
class LocaleNameOrder {
public:
    LocaleNameOrder() { m_collator.setCaseSensitivity(Qt::CaseInsensitive); }

    bool less(const QString &a, const QString &b) const { return m_collator.compare(a, b) < 0; }

private:
    QCollator m_collator;
};

} // namespace corvella
