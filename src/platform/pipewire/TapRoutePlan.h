#pragma once

#include "capture/AudioHardware.h"
#include "platform/pipewire/PipeWireProps.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvella {

// The part of the graph a tap's routing depends on, copied out of the mirror so the routing can
// be computed without its lock and without a daemon.
struct GraphSnapshot {
    struct Node {
        uint32_t id = 0;
        int32_t pid = 0; // the application's process, 0 when unknown
        Props props;
        std::optional<QString> desktopID; // of the process, when it is a listed application
        // Of the application that started the process (itself, or its nearest ancestor that is
        // one): an application's recording takes in its children too.
        std::optional<QString> ownerDesktopID;
    };
    struct Port {
        uint32_t id = 0;
        Props props;
    };
    std::vector<Node> streams; // nodes of class Stream/Output/Audio
    std::vector<Port> ports;
    int32_t ownPid = 0;
};

struct TapRouteRequest {
    uint32_t captureNode = 0; // our capture stream
    TapDescription::Kind kind = TapDescription::Kind::stereoMixdownOfProcesses;
    std::set<int32_t> pids; // the processes the description lists
    QStringList bundleIDs;
};

struct TapRoutes {
    std::set<std::pair<uint32_t, uint32_t>> links; // (output port, our input port)
    std::vector<uint32_t> muteMembers;             // member streams that may be moved
    std::string positions;                         // the layout of the first member's ports
};

// The links and mutes a tap wants in this graph; nullopt while our capture stream's input ports
// are not there yet.
std::optional<TapRoutes> planTapRoutes(const GraphSnapshot &graph, const TapRouteRequest &tap);

} // namespace corvella
