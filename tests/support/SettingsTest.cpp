/*
 * Checks the stored settings through ini files in temporary folders, so no test sees the values of
 * another. A Settings object is opened on a path, written through its typed setters and read back
 * through its getters, in one case by a second object on the same file. Where a test needs a raw
 * key or an odd stored value, it goes past the setters through store().
 */
#include "support/Settings.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using corvella::Settings;

TEST(Settings, ReadsTheDefaultsFromAnEmptyStore)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    EXPECT_FALSE(settings.passthroughEnabled());
    EXPECT_EQ(settings.recordingFormat(), "m4a");
    EXPECT_EQ(settings.recordingsFolderPath(), "");
    EXPECT_FALSE(settings.hasCompletedOnboarding());
    EXPECT_FALSE(settings.systemAudioPermissionAttempted());
    // Reading the default above must not have written the key, so "never attempted" can still be
    // told from a stored false.
    EXPECT_FALSE(settings.contains(Settings::kSystemAudioPermissionAttempted));
}

TEST(Settings, KeepsValuesUnderTheirKeysAcrossStoresOnOneFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    {
        // The inner scope ends this object before the file is opened again, so what the second one
        // reads has outlived the first.
        Settings settings(path);
        settings.setPassthroughEnabled(true);
        settings.setRecordingFormat("mp3");
        settings.setRecordingsFolderPath("~/Takes");
    }
    Settings reopened(path);
    EXPECT_TRUE(reopened.passthroughEnabled());
    EXPECT_EQ(reopened.recordingFormat(), "mp3"); // unknown values stay as stored
    // A leading ~ is read back as the home folder.
    EXPECT_EQ(reopened.recordingsFolderPath(), QDir::homePath() + "/Takes");
    EXPECT_TRUE(reopened.store().contains("recordingFormat"));
}

TEST(Settings, ReadsEveryBooleanStrictly)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    // QVariant's own toBool() would take "banana", "yes", -1 and 2 as true; here just "true" in
    // either case, 1 and true count.
    const std::pair<QVariant, bool> cases[] = {
        {"banana", false}, {-1, false},    {2, false}, {"yes", false}, {"", false},
        {"true", true},    {"TRUE", true}, {1, true},  {true, true},   {"false", false},
    };
    for (const auto &[stored, expected] : cases) {
        for (const char *key : {Settings::kPassthroughEnabled, Settings::kHasCompletedOnboarding,
                                Settings::kSystemAudioPermissionAttempted})
            settings.store().setValue(key, stored);
        const std::string label = stored.toString().toStdString();
        EXPECT_EQ(settings.passthroughEnabled(), expected) << label;
        EXPECT_EQ(settings.hasCompletedOnboarding(), expected) << label;
        EXPECT_EQ(settings.systemAudioPermissionAttempted(), expected) << label;
    }
}
