#pragma once

#include <QByteArray>

namespace corvella::test {

// The tests that include this run on a German desktop: the locale is set before main() makes
// the application, which reads it once. A test reads it so that it is set in every build.
inline const bool germanDesktop = [] {
    qputenv("CORVELLA_TEST_LOCALE", "de");
    qputenv("LANGUAGE", "de");
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    return true;
}();

} // namespace corvella::test
