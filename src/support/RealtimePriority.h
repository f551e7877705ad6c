#pragma once

namespace corvella {

// Moves the calling thread to real-time (round-robin) scheduling at `priority` where the system
// allows it (a real-time limit, or the right to set one); false, with the thread as it was,
// where it does not. For threads that hand audio on between cycles of the graph, so that a
// loaded machine does not hold a cycle back past the next one.
bool raiseToRealtimePriority(int priority);

} // namespace corvella
