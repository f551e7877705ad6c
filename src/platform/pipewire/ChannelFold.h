#pragma once

#include <QString>

namespace corvella {

// Which of a stereo capture's two inputs a played port's channel goes to. Surround layouts fold
// down to stereo: left-side channels to the left, right-side to the right, centre and mono
// channels to both; the low-frequency channel is left out.
struct ChannelFold {
    bool left = false;
    bool right = false;

    static ChannelFold forChannel(const QString &channel)
    {
        const QString c = channel.trimmed().toUpper();
        if (c == "LFE" || c == "LFE2")
            return {};
        if (c.isEmpty() || c == "MONO" || c == "UNKNOWN" || c.startsWith("AUX") || c == "FC" ||
            c == "RC" || c == "TC" || c == "TFC" || c == "TRC" || c == "BC")
            return {true, true};
        if (c.endsWith('L') || c.endsWith("LC"))
            return {true, false};
        if (c.endsWith('R') || c.endsWith("RC"))
            return {false, true};
        return {true, true};
    }
};

} // namespace corvella
