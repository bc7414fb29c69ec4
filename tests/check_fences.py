#!/usr/bin/env python3
"""Every path from a non-temporal store to a function's return passes an sfence.

Disassembles the library, follows each function's jumps from every movnt instruction and fails when a
path reaches a ret, or leaves the function, without meeting an sfence first.
"""
import re
import subprocess
import sys

HEAD = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSN = re.compile(r"^\s+([0-9a-f]+):\t(.*)$")
TARGET = re.compile(r"^([0-9a-f]+)$")


def functions(text):
    name, body = None, []
    for line in text.splitlines():
        m = HEAD.match(line)
        if m:
            if name:
                yield name, body
            name, body = m.group(2), []
            continue
        m = INSN.match(line)
        if m and name:
            body.append((int(m.group(1), 16), m.group(2).split()))
    if name:
        yield name, body


def open_exit(body, opens, closes):
    """The address of an instruction that `opens` from which some path reaches a return, or leaves the
    function, without meeting one that `closes`; None when there is none."""
    index = {addr: i for i, (addr, _) in enumerate(body)}
    for start, (addr, words) in enumerate(body):
        if not opens(words):
            continue
        seen, todo = set(), [start + 1]
        while todo:
            i = todo.pop()
            if i in seen:
                continue
            seen.add(i)
            if i >= len(body):
                return addr
            words = [w for w in body[i][1] if w not in ("bnd", "notrack", "repz", "rep")]
            op = words[0] if words else ""
            if closes(words):
                continue
            if op.startswith("ret"):
                return addr
            if op in ("ud2", "hlt", "int3"):
                continue
            if op.startswith("j"):
                m = TARGET.match(words[1]) if len(words) > 1 else None
                target = index.get(int(m.group(1), 16)) if m else None
                if target is None:
                    return addr  # an indirect jump or a tail call leaves with the run open
                todo.append(target)
                if op == "jmp":
                    continue
            todo.append(i + 1)
    return None


def unfenced_exit(body):
    """The address of a movnt from which some path reaches an exit unfenced, or None."""
    return open_exit(body, lambda w: bool(w) and w[0].startswith("movnt"), lambda w: bool(w) and w[0] == "sfence")


def main():
    text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", sys.argv[1]], check=True,
                          capture_output=True, text=True).stdout
    streaming, bad = 0, []
    for name, body in functions(text):
        if any(words and words[0].startswith("movnt") for _, words in body):
            streaming += 1
            at = unfenced_exit(body)
            if at is not None:
                bad.append(f"{name} (movnt at {at:x})")
    if bad:
        print("non-temporal stores that can reach a return without an sfence:\n  " + "\n  ".join(bad))
        return 1
    print(f"{streaming} functions with non-temporal stores; every path to their return passes an sfence")
    return 0


if __name__ == "__main__":
    sys.exit(main())
