#pragma once

#include <QCoreApplication>
#include <QString>

namespace corvella {

// Translation for code outside QObjects: `Text::tr("System Audio")`. The English text of the
// program is the source text; every user-visible string goes through here or through qsTr.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(CorvellaRecord)
};

} // namespace corvella
