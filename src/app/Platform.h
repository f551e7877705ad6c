#pragma once

namespace corvella::Platform {

// Installs the real desktop and audio backends the application records with. Main thread,
// before the application state is first used.
void install();

} // namespace corvella::Platform
