#include <QtQml/QQmlExtensionPlugin>

// The views' module is linked statically into the test binary.
Q_IMPORT_QML_PLUGIN(Corvella_UiPlugin)
