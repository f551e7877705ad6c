#pragma once

#include <cstdint>
#include <optional>

struct pw_core;
struct pw_properties;
struct pw_stream;
struct pw_stream_events;
struct spa_hook;
struct spa_pod;
struct spa_pod_builder;

namespace corvella::PipeWireStreamFormat {

// The role and stream-name prefix our own streams carry, so that the session manager keeps no
// remembered volume or target of other applications' streams on them.
inline constexpr const char *kMediaRole = "CorvellaRecord";

// The driver group (node.group) of every capture and playback stream of ours. PipeWire schedules
// a group, and whatever is linked to its members, from one driver, as it does for its own
// loopback: a microphone or an application's sink on another clock then follows the output's
// driver and is rate-matched to it by PipeWire, so the engine's sources share one clock.
//
// A capture stream joins it only once a link gave it a format (joinDriverGroupOnceLinked): in
// the group from the start it would run, unlinked, on the output's driver and hand on cycles of
// silence that nobody played, which would begin the file. Outside the group an unlinked stream
// does not run. The output is made first, so the group runs on its device from then on.
inline constexpr const char *kDriverGroup = "corvella-record";

// From a capture stream's param_changed event (the loop's thread): puts the stream in the
// driver group at its first format; `joined` (false for a new stream) remembers that it did.
void joinDriverGroupOnceLinked(pw_stream *stream, uint32_t id, const spa_pod *param, bool &joined);

// When the graph cycle a stream's time report (pw_time.now) is about began, if it is known: a
// stream's first cycles on a driver can report no time, or the time of that driver's last cycle
// long ago (when it last ran), which would date audio seconds in the past. Real-time safe.
std::optional<int64_t> cycleStart(int64_t reportedNow);

// Now on the clock PipeWire times its cycles by (CLOCK_MONOTONIC), in ns.
int64_t monotonicNow();

// An EnumFormat parameter for 32-bit float audio, one buffer per channel when `planar`; mono
// and stereo are positioned, wider layouts left unpositioned.
const spa_pod *build(spa_pod_builder *builder, uint32_t rate, uint32_t channels, bool planar);

// Creates one of our engine's streams (taking `properties`), listens to it and connects it,
// autoconnected, in planar 32-bit float at `rate` and `channels`, processed on the data thread.
// Null when it could not be created or connected; nothing is left behind then. With the thread
// loop locked.
pw_stream *connectPlanarStream(pw_core *core, pw_properties *properties, bool capture,
                               uint32_t rate, uint32_t channels, spa_hook *listener,
                               const pw_stream_events *events, void *data);

} // namespace corvella::PipeWireStreamFormat
