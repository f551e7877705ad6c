#!/usr/bin/python3
"""A StatusNotifierWatcher with a host, as a desktop's panel provides, on the session bus of the
test. Every second it writes each registered item's title, tooltip title, label and label guide
(the Ayatana XAyatanaLabel and XAyatanaLabelGuide, when the item has them) to the file named as
its argument, as one line: ITEM<TAB>title<TAB>tooltip<TAB>label<TAB>guide. Each label an item
announces with its XAyatanaNewLabel signal is written as: label<TAB>ITEM<TAB>label<TAB>guide.
Usage: status_notifier_host.py LOG"""

import sys

from gi.repository import Gio, GLib

WATCHER = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []
log = open(sys.argv[1], "a", buffering=1)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        service = parameters.unpack()[0]
        # An item names its bus name, or its object path alone (then its bus name is the sender).
        if service.startswith("/"):
            item = sender + service
        else:
            item = service + "/StatusNotifierItem"
        if item not in items:
            items.append(item)
        connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                               GLib.Variant("(s)", (item,)))
    invocation.return_value(None)


def on_get(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def read(connection, item, name):
    bus_name, _, path = item.partition("/")
    try:
        reply = connection.call_sync(bus_name, "/" + path, "org.freedesktop.DBus.Properties", "Get",
                                     GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                                     None, Gio.DBusCallFlags.NONE, 2000, None)
        return reply.unpack()[0]
    except GLib.Error:
        return None


def report(connection):
    for item in list(items):
        title = read(connection, item, "Title")
        tooltip = read(connection, item, "ToolTip")
        label = read(connection, item, "XAyatanaLabel")
        guide = read(connection, item, "XAyatanaLabelGuide")
        if title is None and tooltip is None:
            items.remove(item)
            continue
        tooltip_title = tooltip[2] if tooltip else ""
        print(f"{item}\t{title or ''}\t{tooltip_title}\t{label or ''}\t{guide or ''}", file=log)
    return True


def on_new_label(connection, sender, path, interface, signal, parameters):
    label, guide = parameters.unpack()
    print(f"label\t{sender}{path}\t{label}\t{guide}", file=log)


def main():
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(WATCHER).interfaces[0]
    connection.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", file=log)

    Gio.bus_own_name_on_connection(connection, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.NONE, acquired, lambda *_: loop.quit())
    connection.signal_subscribe(None, "org.kde.StatusNotifierItem", "XAyatanaNewLabel", None, None,
                                Gio.DBusSignalFlags.NONE, on_new_label)
    GLib.timeout_add(1000, report, connection)
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
