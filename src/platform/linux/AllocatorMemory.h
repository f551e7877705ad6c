#pragma once

// The C library allocator's memory. glibc gives each thread that allocates an arena of its own
// (up to eight per core), and free pages stay in the arena that had them: every recording's
// threads would leave a little more behind.
namespace corvella::AllocatorMemory {

// Few arenas for the whole program; call before the program's threads start. Its threads
// allocate little and rarely at the same time, so sharing costs nothing measurable.
void limitArenas();

// Hands the allocator's free pages back to the system, as after a recording, whose buffers are
// gone by then. Main thread; takes a few milliseconds.
void releaseFree();

} // namespace corvella::AllocatorMemory
