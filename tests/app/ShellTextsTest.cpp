#include "app/AppShell.h"
#include "app/RecordingTray.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace corvella;

namespace {

// Brackets every text it is asked for, so a test sees whether a text went through translation
// and under which context.
class MarkingTranslator : public QTranslator {
public:
    QStringList contexts;

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        const_cast<MarkingTranslator *>(this)->contexts << QString::fromUtf8(context);
        return QStringLiteral("«") + QString::fromUtf8(sourceText) + QStringLiteral("»");
    }
    bool isEmpty() const override { return false; }
};

class ShellTexts : public ::testing::Test {
protected:
    MarkingTranslator translator;
    void SetUp() override { QCoreApplication::installTranslator(&translator); }
    void TearDown() override { QCoreApplication::removeTranslator(&translator); }
};

} // namespace

TEST_F(ShellTexts, TheRecordingCommandNamesWhatItWillDo)
{
    EXPECT_EQ(AppShell::recordingCommandText(false), "«Start Recording»");
    EXPECT_EQ(AppShell::recordingCommandText(true), "«Stop Recording»");
    EXPECT_TRUE(translator.contexts.contains("corvella::AppShell"))
        << translator.contexts.join(',').toStdString();
}

TEST_F(ShellTexts, TheTrayItemReadsOutTheElapsedTime)
{
    EXPECT_EQ(RecordingTray::accessibleLabel("12:07"), "«Corvella Record, recording, »12:07");
}
