#!/usr/bin/python3
"""Answers snmpd's pass requests from a table of objects, for tests of SNMP readers.

Usage (as a pass program of snmpd): snmp_pass_table.py TABLE -g|-n OID

TABLE has one object a line: its numeric OID, its snmpd pass type (integer, counter,
gauge, objectid, string, ...) and one or more values. The nth read of an object gives
its nth value, the last one after that; the reads are counted in files beside TABLE.
"-g" reads the object OID, "-n" the first object after OID. Prints nothing for an object
that is not there, and answers nothing to set requests.
"""
import os
import sys


def key(oid):
    return tuple(int(part) for part in oid.strip(".").split("."))


def main():
    table_path, operation, oid = sys.argv[1], sys.argv[2], sys.argv[3]
    rows = {}
    with open(table_path, encoding="utf-8") as table:
        for line in table:
            fields = line.split()
            if len(fields) >= 3:
                rows[key(fields[0])] = (fields[0].strip("."), fields[1], fields[2:])
    wanted = key(oid)
    if operation == "-g":
        found = wanted if wanted in rows else None
    elif operation == "-n":
        later = sorted(k for k in rows if k > wanted)
        found = later[0] if later else None
    else:
        return
    if found is None:
        return
    name, kind, values = rows[found]
    counter = table_path + "." + name
    reads = 0
    if os.path.exists(counter):
        with open(counter, encoding="utf-8") as f:
            reads = int(f.read())
    with open(counter, "w", encoding="utf-8") as f:
        f.write(str(reads + 1))
    print("." + name)
    print(kind)
    print(values[min(reads, len(values) - 1)])


if __name__ == "__main__":
    main()
