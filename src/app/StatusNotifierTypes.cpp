/*
 * Converts icons and menu data to and from the form they have on D-Bus.
 * `registerStatusNotifierTypes` makes the types known to QtDBus, which then calls the stream
 * operators here whenever one travels in a call, reply or property. Each pair of operators must
 * handle the same fields in the same order, because the order of writing defines the signature the
 * other side expects.
 */
#include "app/StatusNotifierTypes.h"

#include <QDBusMetaType>
#include <QtEndian>

namespace corvella {

SniIconPixmap SniIconPixmap::fromImage(const QImage &image)
{
    // Brings any source format to 32 bits a pixel with alpha not premultiplied, which the loop
    // below relies on.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniIconPixmap pixmap{argb.width(), argb.height(), {}};
    // Four bytes a pixel without row padding: 22 by 22 takes 1936 bytes. Widening the first factor
    // makes the whole product `qsizetype`. A null image gives zero sizes and no data.
    pixmap.argb.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto *out = reinterpret_cast<quint32 *>(pixmap.argb.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        // The protocol wants bytes in the order A, R, G, B whatever the machine. The pixel
        // 0x80FF0000 lies in little-endian memory as 00 00 FF 80; swapped, it goes out as 80 FF 00
        // 00.
        for (int x = 0; x < argb.width(); ++x)
            *out++ = qToBigEndian(line[x]);
    }
    return pixmap;
}

void registerStatusNotifierTypes()
{
    // Elements come before the lists and structures that contain them, so their signatures are
    // already known. The lists need registering of their own. Each StatusNotifierItem calls this;
    // repeating it does no harm.
    qDBusRegisterMetaType<SniIconPixmap>();
    qDBusRegisterMetaType<SniIconPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
    qDBusRegisterMetaType<DBusMenuItemKeys>();
    qDBusRegisterMetaType<DBusMenuItemKeysList>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<DBusMenuEventList>();
}

QDBusArgument &operator<<(QDBusArgument &argument, const SniIconPixmap &pixmap)
{
    argument.beginStructure();
    // Width and height precede the bytes, as the receiver needs them to divide the data into rows.
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniIconPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip)
{
    argument.beginStructure();
    // The pixmaps are themselves an array of structures, written by the operator above for each
    // element.
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The children travel as variants because a D-Bus signature cannot contain itself, and a menu
    // nests to any depth. The element type is named explicitly so that an item without children
    // still writes a correctly typed empty array.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const QDBusVariant &child : item.children)
        argument << child;
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    // The target may hold children from before; without this, the ones read would be appended to
    // them.
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        // Each child stays wrapped here; a reader that wants the deeper levels has to unpack the
        // variant into a layout item itself.
        argument >> child;
        item.children << child;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item)
{
    argument.beginStructure();
    // An item's id with property values; the keys type below pairs an id with names alone, as
    // dbusmenu does for properties that were removed.
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event)
{
    argument.beginStructure();
    // The same order as the arguments of dbusmenu's `Event` method, so a grouped event matches a
    // single one.
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

} // namespace corvella
