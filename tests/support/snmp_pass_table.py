#!/usr/bin/python3
"""Answers snmpd's pass_persist requests from a table of objects, for tests of SNMP readers.

Usage (as a pass_persist program of snmpd): snmp_pass_table.py TABLE

snmpd starts the program once and sends it one request after another on standard
input, so no request waits for a program to start, however busy the machine is.

TABLE has one object a line: its numeric OID, its snmpd pass type (integer, counter,
gauge, objectid, string, ...) and one or more values. The nth read of an object gives
its nth value, the last one after that. "get" reads the object OID, "getnext" the first
object after OID. Answers NONE for an object that is not there, and refuses every set.
"""
import sys


def key(oid):
    return tuple(int(part) for part in oid.strip(".").split("."))


def load(table_path):
    rows = {}
    with open(table_path, encoding="utf-8") as table:
        for line in table:
            fields = line.split()
            if len(fields) >= 3:
                rows[key(fields[0])] = (fields[0].strip("."), fields[1], fields[2:])
    return rows


def find(rows, operation, oid):
    wanted = key(oid)
    if operation == "get":
        return wanted if wanted in rows else None
    later = [k for k in rows if k > wanted]
    return min(later) if later else None


def main():
    rows = load(sys.argv[1])
    reads = {}

    def answer(*lines):
        sys.stdout.write("".join(line + "\n" for line in lines))
        sys.stdout.flush()

    while True:
        command = sys.stdin.readline()
        if not command.strip():
            return  # snmpd closed the pipe or asked the program to end
        command = command.strip()
        if command == "PING":
            answer("PONG")
            continue
        oid = sys.stdin.readline().strip()
        if command == "set":
            sys.stdin.readline()  # the type and value
            answer("not-writable")
            continue
        found = find(rows, command, oid) if command in ("get", "getnext") else None
        if found is None:
            answer("NONE")
            continue
        name, kind, values = rows[found]
        count = reads.get(found, 0)
        reads[found] = count + 1
        answer("." + name, kind, values[min(count, len(values) - 1)])


if __name__ == "__main__":
    main()
