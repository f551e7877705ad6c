/*
 * Turns raw PipeWire registry data into forms the mirror can query. Types become a small enum,
 * property dictionaries are merged into string maps, and media classes are sorted into devices and
 * application streams. Lookups do not fail: what is missing reads as empty or zero.
 */
#pragma once

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <cstring>
#include <map>
#include <string>

namespace corvella {

// PipeWire object properties as the mirror keeps them, and the few readings of them that the
// backend's pieces share.
using Props = std::map<std::string, std::string>;

enum class GlobalKind { node, port, link, client, metadata, factory, other };

inline GlobalKind kindOf(const char *type)
{
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0)
        return GlobalKind::node;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0)
        return GlobalKind::port;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0)
        return GlobalKind::link;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0)
        return GlobalKind::client;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0)
        return GlobalKind::metadata;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Factory) == 0)
        return GlobalKind::factory;
    return GlobalKind::other;
}

// Adds to or overwrites `into`; keys absent from `dict` stay, so registry properties survive a
// later info event. A null value is stored as an empty string.
inline void mergeProps(Props &into, const spa_dict *dict)
{
    if (!dict)
        return;
    const spa_dict_item *item;
    spa_dict_for_each(item, dict)
    {
        if (item->key)
            into[item->key] = item->value ? item->value : "";
    }
}

inline std::string prop(const Props &props, const char *key)
{
    auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
}

// A missing or non-numeric value gives 0, the same as a stored "0"; callers cannot tell them
// apart.
inline uint32_t idProp(const Props &props, const char *key)
{
    return uint32_t(std::strtoul(prop(props, key).c_str(), nullptr, 10));
}

inline bool isTrue(const std::string &value)
{
    return value == "true" || value == "1";
}

inline bool isDeviceClass(const std::string &mediaClass)
{
    return mediaClass == "Audio/Sink" || mediaClass == "Audio/Source" ||
           mediaClass == "Audio/Source/Virtual" || mediaClass == "Audio/Duplex";
}

// The device classes without Audio/Sink: a pure sink gets a device ID but no stream ID.
inline bool hasInputStreams(const std::string &mediaClass)
{
    return mediaClass == "Audio/Source" || mediaClass == "Audio/Source/Virtual" ||
           mediaClass == "Audio/Duplex";
}

inline bool isAudioStreamClass(const std::string &mediaClass)
{
    return mediaClass == "Stream/Output/Audio" || mediaClass == "Stream/Input/Audio";
}

} // namespace corvella
