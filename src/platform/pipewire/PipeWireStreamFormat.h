#pragma once

#include <cstdint>

struct spa_pod;
struct spa_pod_builder;

namespace corvella::PipeWireStreamFormat {

// The role and stream-name prefix our own streams carry, so that the session manager keeps no
// remembered volume or target of other applications' streams on them.
inline constexpr const char *kMediaRole = "CorvellaRecord";

// An EnumFormat parameter for 32-bit float audio, one buffer per channel when `planar`; mono
// and stereo are positioned, wider layouts left unpositioned.
const spa_pod *build(spa_pod_builder *builder, uint32_t rate, uint32_t channels, bool planar);

} // namespace corvella::PipeWireStreamFormat
