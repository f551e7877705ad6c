#pragma once

class QQmlEngine;

namespace corvella::UiSetup {

// Loads the translation for the desktop's language (German or English, which gives the plural
// forms) into the application. Main thread, after the application object exists; once.
void installTranslations();

// Chooses Qt Quick's software renderer where there is no GPU, unless the user chose a renderer:
// Mesa's software OpenGL redraws the whole window on the CPU for every frame, the software
// renderer only what changed. Main thread, before the first window.
void chooseRenderer();
// Whether this machine offers no GPU to draw with: no DRM render node, or Mesa told to render
// in software.
bool lacksGpu();

// Gives a QML engine what the views need: the import path of their module and the symbol
// images. Main thread.
void prepareEngine(QQmlEngine &engine);

} // namespace corvella::UiSetup
