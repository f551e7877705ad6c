#pragma once

namespace corvella {

// Plays the tactile tick of the fader's unity detent. The desktops this program runs on have no
// such feedback, so the default performer does nothing; tests count the ticks. Main thread.
class HapticFeedbackPerformer {
public:
    virtual ~HapticFeedbackPerformer() = default;
    virtual void performAlignment() = 0;

    static HapticFeedbackPerformer &defaultPerformer();
};

} // namespace corvella
