/*
 * Feeds planTapRoutes hand-built graph snapshots and requests, then checks the links, mute members
 * and positions it plans. Graph starts with the two input ports of a capture node and numbers the
 * ports of added streams consecutively, so a test can name an expected link as an offset from the
 * stream's first port. The two request helpers differ only in the kind, which decides whether the
 * process and bundle IDs name what is taken or what is left out.
 */
#include "platform/pipewire/TapRoutePlan.h"

#include <gtest/gtest.h>

using namespace corvella;

namespace {

constexpr uint32_t kCapture = 100;
constexpr uint32_t kInLeft = 101;
constexpr uint32_t kInRight = 102;
constexpr int32_t kOwnPid = 9;

// A graph with our capture stream and whatever streams a case adds.
struct Graph {
    GraphSnapshot snapshot;
    // Stream ports count up from 1000, clear of the capture IDs 100 to 102 and of the small stream
    // IDs the tests use.
    uint32_t nextPort = 1000;

    // The capture ports are there from the start, because without them planTapRoutes gives no plan
    // at all, as the first test shows.
    Graph()
    {
        snapshot.ownPid = kOwnPid;
        addPort(kInLeft, kCapture, "in", "FL");
        addPort(kInRight, kCapture, "in", "FR");
    }

    void addPort(uint32_t id, uint32_t node, const char *direction, const char *channel,
                 bool monitor = false)
    {
        snapshot.ports.push_back({id,
                                  {{"node.id", std::to_string(node)},
                                   {"port.direction", direction},
                                   {"audio.channel", channel},
                                   {"port.monitor", monitor ? "true" : "false"}}});
    }

    // A playing stream with output ports in the given channels; returns its first port.
    uint32_t addStream(uint32_t id, int32_t pid, const std::vector<const char *> &channels,
                       Props extra = {}, std::optional<QString> desktopID = std::nullopt,
                       std::optional<QString> ownerDesktopID = std::nullopt)
    {
        // The properties are taken by value, so the class is added to this stream's copy and a
        // caller can reuse its own set.
        extra["media.class"] = "Stream/Output/Audio";
        snapshot.streams.push_back(
            {id, pid, extra, std::move(desktopID), std::move(ownerDesktopID)});
        // With nextPort at 1000 and the channels FL and FR, the stream gets ports 1000 and 1001
        // plus monitor port 1002, and the next stream starts at 1003.
        const uint32_t first = nextPort;
        for (const char *channel : channels)
            addPort(nextPort++, id, "out", channel);
        // Every stream also carries a monitor port that must stay out of the plan. It is added
        // last so that it does not shift the offsets of the real channels.
        addPort(nextPort++, id, "out", "MONO", true);
        return first;
    }
};

TapRouteRequest processTap(std::set<int32_t> pids)
{
    TapRouteRequest r;
    r.captureNode = kCapture;
    r.kind = TapDescription::Kind::stereoMixdownOfProcesses;
    r.pids = std::move(pids);
    return r;
}

TapRouteRequest globalTapExcluding(std::set<int32_t> pids)
{
    TapRouteRequest r = processTap(std::move(pids));
    r.kind = TapDescription::Kind::stereoGlobalTapExcludingProcesses;
    return r;
}

using Links = std::set<std::pair<uint32_t, uint32_t>>;

} // namespace

TEST(TapRoutePlan, WaitsForOurCaptureStreamsInputPorts)
{
    GraphSnapshot empty;
    // The result is nullopt and not an empty set of links, so a caller can tell "not ready yet"
    // from "nothing to link".
    EXPECT_FALSE(planTapRoutes(empty, processTap({1})).has_value());
}

TEST(TapRoutePlan, LinksAListedProcessChannelByChannelAndLeavesMonitorsAndOthersOut)
{
    Graph g;
    const uint32_t a = g.addStream(10, 1, {"FL", "FR"});
    g.addStream(11, 2, {"FL", "FR"});
    const auto routes = planTapRoutes(g.snapshot, processTap({1}));
    ASSERT_TRUE(routes);
    // Here a is 1000, so the links are 1000 to the left and 1001 to the right. The monitor port
    // 1002 and the second stream's ports from 1003 on must be missing.
    EXPECT_EQ(routes->links, (Links{{a, kInLeft}, {a + 1, kInRight}}));
    EXPECT_EQ(routes->muteMembers, std::vector<uint32_t>{10});
    EXPECT_EQ(routes->positions, "FL,FR");
}

TEST(TapRoutePlan, FoldsSurroundAndMonoToStereo)
{
    Graph g;
    const uint32_t mono = g.addStream(10, 1, {"MONO"});
    const uint32_t surround = g.addStream(11, 1, {"FC", "LFE", "RL", "RR"});
    const auto routes = planTapRoutes(g.snapshot, processTap({1}));
    ASSERT_TRUE(routes);
    // The mono stream has port 1000 and monitor 1001, so surround starts at 1002: FC (1002) goes
    // to both sides, LFE (1003) to neither, RL (1004) to the left and RR (1005) to the right.
    EXPECT_EQ(routes->links, (Links{{mono, kInLeft},
                                    {mono, kInRight},
                                    {surround, kInLeft},
                                    {surround, kInRight},
                                    {surround + 2, kInLeft},
                                    {surround + 3, kInRight}}));
    EXPECT_EQ(routes->positions, "MONO") << "the layout of the first member only";
}

TEST(TapRoutePlan, TheGlobalTapTakesAllButTheExcludedOurOwnAndVirtualStreams)
{
    Graph g;
    const uint32_t other = g.addStream(10, 1, {"FL", "FR"});
    g.addStream(11, 2, {"FL", "FR"});                             // excluded
    g.addStream(12, kOwnPid, {"FL", "FR"});                       // our own
    // Process 3 is not in the excluded set, so this stream and the next can be left out only
    // because of their node properties, one property each.
    g.addStream(13, 3, {"FL", "FR"}, {{"node.virtual", "true"}}); // a loopback
    g.addStream(14, 3, {"FL", "FR"}, {{"node.link-group", "filter-1"}});
    const auto routes = planTapRoutes(g.snapshot, globalTapExcluding({2}));
    ASSERT_TRUE(routes);
    EXPECT_EQ(routes->links, (Links{{other, kInLeft}, {other + 1, kInRight}}));
}

TEST(TapRoutePlan, MatchesAnApplicationByItsIdsAndMovesOnlyReconnectableStreams)
{
    struct Case {
        const char *name;
        Props props;
        std::optional<QString> desktopID;
    };
    // Each row gives the same application ID by another way: two stream properties, and the
    // desktop ID found for the process.
    const std::vector<Case> cases = {
        {"application.id", {{"application.id", "org.example.Player"}}, std::nullopt},
        {"portal app id", {{"pipewire.access.portal.app_id", "org.example.Player"}}, std::nullopt},
        {"desktop id of the process", {}, QString("org.example.Player")},
    };
    for (const auto &c : cases) {
        Graph g;
        // Stream 10 matches and may be moved, stream 11 matches but is marked node.dont-reconnect,
        // and stream 12 carries none of the IDs.
        g.addStream(10, 5, {"FL", "FR"}, c.props, c.desktopID);
        Props fixed = c.props;
        fixed["node.dont-reconnect"] = "true";
        g.addStream(11, 6, {"FL", "FR"}, fixed, c.desktopID);
        g.addStream(12, 7, {"FL", "FR"});
        TapRouteRequest request = processTap({});
        request.bundleIDs = {"org.example.Player"};
        const auto routes = planTapRoutes(g.snapshot, request);
        ASSERT_TRUE(routes) << c.name;
        // Two matching streams with two channels each make 4 links: the stream that may not be
        // moved is still recorded, and is only missing from the mute members below.
        EXPECT_EQ(routes->links.size(), 4u) << c.name;
        EXPECT_EQ(routes->muteMembers, std::vector<uint32_t>{10}) << c.name;
    }
}

TEST(TapRoutePlan, AnApplicationTakesInTheChildrenItStartedButAnExclusionDoesNot)
{
    Graph g;
    // The stream's own desktop ID is nullopt and only the owner's is given, so a match can come
    // only from the application that started it.
    const uint32_t child = g.addStream(10, 5, {"FL", "FR"}, {}, std::nullopt, "org.example.Radio");
    g.addStream(11, 6, {"FL", "FR"}, {}, std::nullopt, "org.example.Other");
    TapRouteRequest app = processTap({});
    app.bundleIDs = {"org.example.Radio"};
    const auto recorded = planTapRoutes(g.snapshot, app);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->links, (Links{{child, kInLeft}, {child + 1, kInRight}}));

    // A player started by the excluded application is still played by someone else.
    TapRouteRequest system = globalTapExcluding({});
    system.bundleIDs = {"org.example.Radio"};
    const auto all = planTapRoutes(g.snapshot, system);
    ASSERT_TRUE(all);
    // The owner's ID does not count for an exclusion, so both streams stay in: 2 streams with 2
    // channels each make 4 links.
    EXPECT_EQ(all->links.size(), 4u);
}
