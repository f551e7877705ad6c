#pragma once

class QQmlEngine;

namespace corvella::UiSetup {

// Loads the English translation of the views (its plural forms) into the application. Main
// thread, after the application object exists; once.
void installTranslations();

// Gives a QML engine what the views need: the import path of their module and the symbol
// images. Main thread.
void prepareEngine(QQmlEngine &engine);

} // namespace corvella::UiSetup
