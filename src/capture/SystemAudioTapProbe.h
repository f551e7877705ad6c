#pragma once

namespace corvella {

// Finds out by trying whether this application may record what others play: `probe` returns
// when it may and throws when it may not. Runs on a background thread.
class SystemAudioTapProbe {
public:
    virtual ~SystemAudioTapProbe() = default;
    virtual void probe() = 0;
};

} // namespace corvella
