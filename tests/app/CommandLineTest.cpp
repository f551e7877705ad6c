/*
 * Checks which recording verb a list of launch arguments yields: an unknown option does not hide
 * the verb after it, and a list without a verb gives none.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

using namespace corvella;

TEST(CommandLine, AHandedOverLaunchNamesItsRecordingCommand)
{
    // The first case lacks even the program name, so the parser must cope with an empty list.
    const struct {
        QStringList arguments;
        RecordingVerb verb;
    } cases[] = {
        {{}, RecordingVerb::none},
        {{"CorvellaRecord"}, RecordingVerb::none},
        {{"CorvellaRecord", "--start-recording"}, RecordingVerb::start},
        {{"CorvellaRecord", "--stop-recording"}, RecordingVerb::stop},
        {{"CorvellaRecord", "--toggle-recording"}, RecordingVerb::toggle},
        {{"CorvellaRecord", "--unknown", "--stop-recording"}, RecordingVerb::stop},
        {{"CorvellaRecord", "file.wav"}, RecordingVerb::none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(recordingVerb(c.arguments), c.verb) << c.arguments.join(' ').toStdString();
}
