/*
 * Turns launch arguments into a recording verb. One option table drives both the declaration of
 * the options and their lookup, so the two entry points accept the same verbs. parseCommandLine()
 * reads this process's own arguments and may end it, while recordingVerb() only parses a list it
 * is given.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace corvella {

namespace {

struct VerbOption {
    RecordingVerb verb;
    const char *name;
    const char *description;
};

// Order matters: verbOf() lets the last match win, so start and toggle given together yield
// toggle. Descriptions are only marked for translation here and translated in addVerbOptions().
constexpr VerbOption kVerbOptions[] = {
    {RecordingVerb::start, "start-recording",
     QT_TRANSLATE_NOOP("CommandLine", "Start recording the selected sources.")},
    {RecordingVerb::stop, "stop-recording",
     QT_TRANSLATE_NOOP("CommandLine", "Stop the recording and save it.")},
    {RecordingVerb::toggle, "toggle-recording",
     QT_TRANSLATE_NOOP("CommandLine", "Start recording, or stop the running recording.")},
};

void addVerbOptions(QCommandLineParser &parser)
{
    for (const auto &option : kVerbOptions)
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(option.name),
                               QCoreApplication::translate("CommandLine", option.description)));
}

RecordingVerb verbOf(const QCommandLineParser &parser)
{
    RecordingVerb verb = RecordingVerb::none;
    for (const auto &option : kVerbOptions) {
        if (parser.isSet(QString::fromLatin1(option.name)))
            verb = option.verb;
    }
    return verb;
}

} // namespace

RecordingVerb parseCommandLine(const QCoreApplication &application)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine", "Records what applications play and what microphones hear. The recording "
                       "options act on the recorder already running, which is started if "
                       "needed."));
    parser.addHelpOption();
    parser.addVersionOption();
    addVerbOptions(parser);
    // Unlike parse(), process() also exits with an error message on an unknown option.
    parser.process(application);
    return verbOf(parser);
}

RecordingVerb recordingVerb(const QStringList &arguments)
{
    QCommandLineParser parser;
    addVerbOptions(parser);
    // The parser expects the program name as first element, so an empty list is answered without
    // it.
    if (arguments.isEmpty())
        return RecordingVerb::none;
    (void)parser.parse(arguments);
    return verbOf(parser);
}

} // namespace corvella
