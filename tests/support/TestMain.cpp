#ifdef CORVELLA_TEST_WIDGETS
#include <QApplication>
#else
#include <QGuiApplication>
#endif
#include <QStandardPaths>
#include <gtest/gtest.h>

// Every test binary runs with a Qt application object (tasks resume on its event loop), the
// offscreen platform, and Qt's test mode, which keeps settings and data away from the user's own.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests read the English texts whatever the desktop speaks; a test binary that checks
    // another language chooses it before this runs and says so.
    if (qEnvironmentVariableIsEmpty("CORVELLA_TEST_LOCALE"))
        qputenv("LANGUAGE", "en");
    QStandardPaths::setTestModeEnabled(true);
#ifdef CORVELLA_TEST_WIDGETS
    QApplication app(argc, argv); // menus and tray items are widgets
#else
    QGuiApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName("CorvellaTest");
    QCoreApplication::setApplicationName("CorvellaRecordTests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
