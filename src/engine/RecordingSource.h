#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace corvella {

// One selectable source of a recording: system audio, one application, or one microphone.
// A value: copied, never shared. Selection, volumes and levels are keyed by `id`.
class RecordingSource {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool isActive MEMBER isActive CONSTANT)
    Q_PROPERTY(QString kindName READ kindName CONSTANT)
    Q_PROPERTY(int pid READ pid CONSTANT)
    Q_PROPERTY(QString bundleID READ bundleIDText CONSTANT)
    Q_PROPERTY(QString deviceUID READ deviceUID CONSTANT)

public:
    struct SystemAudio {
        bool operator==(const SystemAudio &) const = default;
    };
    struct App {
        std::int32_t pid = 0;
        std::optional<QString> bundleID;
        bool operator==(const App &) const = default;
    };
    struct Microphone {
        QString deviceUID;
        bool operator==(const Microphone &) const = default;
    };
    using Kind = std::variant<SystemAudio, App, Microphone>;

    // The reserved id under which the mix's level is reported; no source has it.
    static constexpr const char *kMasterID = "master";
    static constexpr const char *kSystemID = "system";

    QString id;
    Kind kind;
    QString name;
    bool isActive = false;

    // The id scheme: "system", "app:" + bundle identifier or "app:pid:" + pid, "mic:" + UID.
    static QString idFor(const Kind &kind);

    static RecordingSource systemAudio();
    static RecordingSource app(std::int32_t pid, std::optional<QString> bundleID,
                               const QString &name, bool isPlayingAudio);
    static RecordingSource microphone(QString deviceUID, const QString &name);

    bool isSystemAudio() const { return std::holds_alternative<SystemAudio>(kind); }
    bool isApp() const { return std::holds_alternative<App>(kind); }
    bool isMicrophone() const { return std::holds_alternative<Microphone>(kind); }

    // "systemAudio", "app" or "microphone", for views.
    QString kindName() const;
    // The application's pid, 0 for other kinds.
    int pid() const;
    QString bundleIDText() const;
    QString deviceUID() const;

    bool operator==(const RecordingSource &) const = default;
};

size_t qHash(const RecordingSource::Kind &kind, size_t seed = 0);
size_t qHash(const RecordingSource &source, size_t seed = 0);

} // namespace corvella

Q_DECLARE_METATYPE(corvella::RecordingSource)
