#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The event log's chain recomputed apart from pavro, for the tests: the files given oldest first,
# each line's chain value the SHA-256 of the previous value and the line's text before its chain
# detail. Prints "intact COUNT HEAD" or "broken FILE LINE".
import hashlib
import sys


head = b"0" * 64
count = 0
for name in sys.argv[1:]:
    with open(name, "rb") as f:
        for number, line in enumerate(f.read().split(b"\n")[:-1], 1):
            # The detail is the last one: after a space, or alone after the kind's tab.
            at = line.rfind(b"chain=")
            if at < 1 or line[at - 1:at] not in (b" ", b"\t"):
                print(f"broken {name} {number}")
                sys.exit(1)
            text = line[:at - 1] if line[at - 1:at] == b" " else line[:at]
            value = line[at + 6:]
            if b"\taudit-start\t" in text and count == 0:
                head = b"0" * 64
            if hashlib.sha256(head + text).hexdigest().encode() != value:
                print(f"broken {name} {number}")
                sys.exit(1)
            head = value
            count += 1
print(f"intact {count} {head.decode()}")
