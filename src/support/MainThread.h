#pragma once

#include <functional>

namespace corvella::MainThread {

// Runs `job` later on the main thread's event loop, never inline. Any thread.
void post(std::function<void()> job);

// True on the thread of the Qt application object. Any thread.
bool isCurrent();

} // namespace corvella::MainThread
