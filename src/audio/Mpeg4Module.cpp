#include "audio/Mpeg4Module.h"

#include "support/BackgroundJob.h"
#include "support/Text.h"

#include <QThreadPool>

#include <dlfcn.h>
#include <mutex>

namespace corvella::Mpeg4Module {

namespace {

struct Loader {
    std::mutex lock;
    QString fileName = QString::fromLatin1(kFileName);
    const Functions *loaded = nullptr; // for `loadedFrom`
    QString loadedFrom;
};

Loader &loader()
{
    static Loader shared;
    return shared;
}

// The module's table from `fileName`, or null with the loader's or the table's complaint. A
// bare name is looked for along the program's library path, where the build and the package put
// it. The module stays loaded for the life of the process.
const Functions *open(const QString &fileName, QString *complaint)
{
    void *handle = ::dlopen(fileName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *complaint = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    using Entry = const Functions *(*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, kEntryName));
    const Functions *functions = entry ? entry() : nullptr;
    if (!functions || functions->interfaceVersion != kInterfaceVersion) {
        *complaint = Text::tr("%1 is not this version’s module").arg(fileName);
        ::dlclose(handle);
        return nullptr;
    }
    return functions;
}

} // namespace

const Functions *load(QString *problem)
{
    Loader &shared = loader();
    std::lock_guard guard(shared.lock);
    if (shared.loaded && shared.loadedFrom == shared.fileName)
        return shared.loaded;
    QString complaint;
    const Functions *functions = open(shared.fileName, &complaint);
    if (!functions) {
        if (problem)
            *problem = Text::tr("M4A files cannot be written or repaired: the program’s MPEG-4 "
                                "module could not be loaded (%1). Install Corvella Record again, "
                                "or record as WAV.")
                           .arg(complaint);
        return nullptr;
    }
    shared.loaded = functions;
    shared.loadedFrom = shared.fileName;
    return functions;
}

void loadInBackground()
{
    startBackgroundJob(
        *QThreadPool::globalInstance(),
        [] {
            QString problem;
            if (!load(&problem))
                qWarning("%s", qPrintable(problem));
        },
        0);
}

void setFileName(const QString &fileName)
{
    Loader &shared = loader();
    std::lock_guard guard(shared.lock);
    shared.fileName = fileName;
}

} // namespace corvella::Mpeg4Module
