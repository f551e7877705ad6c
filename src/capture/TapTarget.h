#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace corvella {

// What a process tap records: one application (its main process and the processes that work
// for it) or everything the machine plays except this application.
struct TapTarget {
    struct Process {
        int32_t pid = 0;
        bool operator==(const Process &) const = default;
    };
    struct SystemAudio {
        bool operator==(const SystemAudio &) const = default;
    };

    std::variant<SystemAudio, Process> value;

    static TapTarget process(int32_t pid) { return TapTarget{Process{pid}}; }
    static TapTarget systemAudio() { return TapTarget{SystemAudio{}}; }

    bool isSystemAudio() const { return std::holds_alternative<SystemAudio>(value); }
    std::optional<int32_t> pid() const
    {
        if (auto p = std::get_if<Process>(&value))
            return p->pid;
        return std::nullopt;
    }

    bool operator==(const TapTarget &) const = default;
};

} // namespace corvella
