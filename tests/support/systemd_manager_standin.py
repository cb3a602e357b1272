#!/usr/bin/python3
"""Stands in for the service manager on a private bus, for tests of its clients.

Usage: systemd_manager_standin.py BUS_ADDRESS UNIT_TABLE

UNIT_TABLE has one unit a line, tab-separated: name, description, load state, active
state, sub state, freezer state (empty: the unit has no freezer state, as with older
managers). Answers the manager's ListUnits and GetUnit and the units' properties, and
prints "ready" once it owns the manager's bus name.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MANAGER_NAME = "org.freedesktop.systemd1"
MANAGER_PATH = "/org/freedesktop/systemd1"
MANAGER_INTERFACE = "org.freedesktop.systemd1.Manager"
UNIT_INTERFACE = "org.freedesktop.systemd1.Unit"
PROPERTIES = "org.freedesktop.DBus.Properties"


def unit_path(name):
    # The manager's escaping of unit names in object paths.
    escaped = "".join(c if c.isascii() and c.isalnum() else "_%02x" % ord(c) for c in name)
    return MANAGER_PATH + "/unit/" + escaped


class Unit(dbus.service.Object):
    def __init__(self, bus, fields):
        self.name, self.description, self.load, self.active, self.sub, self.freezer = fields
        super().__init__(bus, unit_path(self.name))

    def properties(self):
        props = {"Id": self.name, "Description": self.description, "LoadState": self.load,
                 "ActiveState": self.active, "SubState": self.sub}
        if self.freezer:
            props["FreezerState"] = self.freezer
        return {k: dbus.String(v, variant_level=1) for k, v in props.items()}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.properties()
        if interface != UNIT_INTERFACE or name not in props:
            raise dbus.exceptions.DBusException(
                "no property " + name, name="org.freedesktop.DBus.Error.UnknownProperty")
        return props[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == UNIT_INTERFACE else {}


class Manager(dbus.service.Object):
    def __init__(self, bus, units):
        self.units = units
        super().__init__(bus, MANAGER_PATH)

    @dbus.service.method(MANAGER_INTERFACE, in_signature="", out_signature="a(ssssssouso)")
    def ListUnits(self):
        return [(u.name, u.description, u.load, u.active, u.sub, "", dbus.ObjectPath(unit_path(u.name)),
                 dbus.UInt32(0), "", dbus.ObjectPath("/")) for u in self.units]

    @dbus.service.method(MANAGER_INTERFACE, in_signature="s", out_signature="o")
    def GetUnit(self, name):
        for u in self.units:
            if u.name == name:
                return dbus.ObjectPath(unit_path(name))
        raise dbus.exceptions.DBusException(
            "Unit " + name + " not loaded.", name="org.freedesktop.systemd1.NoSuchUnit")


def main():
    address, table = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    with open(table, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    units = [Unit(bus, row) for row in rows]
    manager = Manager(bus, units)
    name = dbus.service.BusName(MANAGER_NAME, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del manager, name


if __name__ == "__main__":
    main()
