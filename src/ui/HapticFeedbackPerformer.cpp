/*
 * Supplies the default performer, one shared object whose tick does nothing, so callers always
 * have one to call.
 */
#include "ui/HapticFeedbackPerformer.h"

namespace corvella {

namespace {

class SilentPerformer final : public HapticFeedbackPerformer {
public:
    void performAlignment() override {}
};

} // namespace

HapticFeedbackPerformer &HapticFeedbackPerformer::defaultPerformer()
{
    static SilentPerformer performer;
    return performer;
}

} // namespace corvella
