/*
 * Works out, from a copied snapshot of the graph, which port pairs a tap wants linked and which
 * streams may be moved to its private sink. The capture stream's two inputs are found first, then
 * each output stream is judged a member or not, and last the members' output ports are folded onto
 * left and right. Nothing is kept between calls, so the same snapshot and request give the same
 * plan.
 */
#include "platform/pipewire/TapRoutePlan.h"

#include "platform/pipewire/ChannelFold.h"

namespace corvella {

namespace {

// Both sides must be there: a plan made while only FL is known would link half of the tap.
std::optional<std::pair<uint32_t, uint32_t>> captureInputs(const GraphSnapshot &graph,
                                                           uint32_t captureNode)
{
    uint32_t left = SPA_ID_INVALID, right = SPA_ID_INVALID;
    for (const auto &port : graph.ports) {
        if (idProp(port.props, PW_KEY_NODE_ID) != captureNode ||
            prop(port.props, PW_KEY_PORT_DIRECTION) != "in")
            continue;
        const std::string channel = prop(port.props, PW_KEY_AUDIO_CHANNEL);
        if (channel == "FL")
            left = port.id;
        else if (channel == "FR")
            right = port.id;
    }
    if (left == SPA_ID_INVALID || right == SPA_ID_INVALID)
        return std::nullopt;
    return std::pair{left, right};
}

bool matchesBundle(const GraphSnapshot::Node &node, const QStringList &bundleIDs, bool byOwner)
{
    const QString appID = QString::fromStdString(prop(node.props, PW_KEY_APP_ID));
    const QString portalID =
        QString::fromStdString(prop(node.props, "pipewire.access.portal.app_id"));
    // A missing ID becomes an empty string, which matches nothing because the loop skips empty
    // bundle IDs.
    const QString desktopID = node.desktopID.value_or(QString());
    const QString ownerID = byOwner ? node.ownerDesktopID.value_or(QString()) : QString();
    for (const QString &bundle : bundleIDs) {
        if (!bundle.isEmpty() &&
            (bundle == appID || bundle == portalID || bundle == desktopID || bundle == ownerID))
            return true;
    }
    return false;
}

// The two kinds read the same lists in opposite ways: a mixdown takes in what they name, the other
// kind takes what they don't. An unknown pid (0) never counts as listed.
bool isMember(const GraphSnapshot::Node &node, const TapRouteRequest &tap)
{
    const bool listed = node.pid > 0 && tap.pids.contains(node.pid);
    // Exclusions name the process's own application only: a player that a terminal or this
    // program started is still someone else's audio.
    const bool mixdown = tap.kind == TapDescription::Kind::stereoMixdownOfProcesses;
    const bool bundle = matchesBundle(node, tap.bundleIDs, mixdown);
    if (mixdown)
        return listed || bundle;
    // Loopback and filter streams carry audio that is captured elsewhere.
    const bool virtualNode = isTrue(prop(node.props, PW_KEY_NODE_VIRTUAL)) ||
                             !prop(node.props, PW_KEY_NODE_LINK_GROUP).empty();
    return !virtualNode && !listed && !bundle;
}

} // namespace

std::optional<TapRoutes> planTapRoutes(const GraphSnapshot &graph, const TapRouteRequest &tap)
{
    const auto inputs = captureInputs(graph, tap.captureNode);
    if (!inputs)
        return std::nullopt;
    // From here an empty plan is a real answer: with no members the router drops the links it has,
    // while nullopt makes it keep them.
    TapRoutes routes;
    std::set<uint32_t> members;
    for (const auto &node : graph.streams) {
        if (node.pid == graph.ownPid || !isMember(node, tap))
            continue;
        // A stream that must not be reconnected is still linked and recorded, just never moved.
        members.insert(node.id);
        if (!isTrue(prop(node.props, PW_KEY_NODE_DONT_RECONNECT)))
            routes.muteMembers.push_back(node.id);
    }
    for (const auto &port : graph.ports) {
        if (prop(port.props, PW_KEY_PORT_DIRECTION) != "out" ||
            isTrue(prop(port.props, PW_KEY_PORT_MONITOR)))
            continue;
        const uint32_t node = idProp(port.props, PW_KEY_NODE_ID);
        if (!members.contains(node))
            continue;
        // The commas keep FL from matching inside FLC, and a second FR port adds nothing to
        // "FL,FR". The set is ordered, so the first member is the one with the lowest node ID.
        const std::string channel = prop(port.props, PW_KEY_AUDIO_CHANNEL);
        const ChannelFold fold = ChannelFold::forChannel(QString::fromStdString(channel));
        if (fold.left)
            routes.links.insert({port.id, inputs->first});
        if (fold.right)
            routes.links.insert({port.id, inputs->second});
        // The private sink copies the layout of the first member's ports, which follow the sink
        // it plays to.
        if (node == *members.begin() && !channel.empty() &&
            ("," + routes.positions + ",").find("," + channel + ",") == std::string::npos)
            routes.positions += (routes.positions.empty() ? "" : ",") + channel;
    }
    return routes;
}

} // namespace corvella
