#!/usr/bin/env python3
"""The a2 build leaves no 256-bit state dirty and lends no AVX code to the other builds.

Usage: check_vzeroupper.py LIBRARY OBJECT_LIST. OBJECT_LIST names the library's object files, one a line;
those of the a2 object libraries (a path with "_a2.dir/") are a2's. From the disassembled library:
- every path from an instruction that names a ymm register to a return or a jump out of the function (a
  tail call) passes a vzeroupper (or vzeroall), in every function a2's objects define;
- no function that a2's objects do not define alone uses VEX-encoded instructions: a weak definition that
  an a2 object shares with another build (an inline or template function outside the variant namespace)
  would hand whichever copy the linker keeps to every build.
"""
import re
import subprocess
import sys

from check_fences import functions, open_exit

# x86 mnemonics that start with v but are not VEX-encoded.
NOT_VEX = {"verr", "verw", "vmcall", "vmlaunch", "vmresume", "vmxoff", "vmxon", "vmread", "vmwrite",
           "vmptrld", "vmptrst", "vmclear", "vmfunc", "vmrun", "vmload", "vmsave", "vmmcall"}


def words_of(insn):
    return [w for w in insn if w not in ("bnd", "notrack", "repz", "rep")]


def is_vex(words):
    return bool(words) and words[0].startswith("v") and words[0] not in NOT_VEX


def names_ymm(words):
    return any("%ymm" in w for w in words)


def dirty_exit(body):
    """The address of a ymm instruction from which some path reaches an exit without vzeroupper, or None.
    A later ymm instruction ends a path too: its own paths are walked from it."""
    return open_exit(body, names_ymm,
                     lambda w: bool(w) and (w[0] in ("vzeroupper", "vzeroall") or names_ymm(w)))


def defined_text(obj):
    """(name, weak) for every function an object file defines."""
    out = subprocess.run(["nm", "--defined-only", obj], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TtWw":
            yield parts[2], parts[1] in "Ww"


def main():
    lib, listing = sys.argv[1], sys.argv[2]
    with open(listing) as f:
        objects = [line.strip() for line in f if line.strip()]
    a2, other = set(), set()
    for obj in objects:
        target = a2 if "_a2.dir/" in obj else other
        for name, _ in defined_text(obj):
            target.add(name)
    if not any("_a2.dir/" in obj for obj in objects):
        print("no a2 objects in the list")
        return 1
    text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", lib], check=True, capture_output=True,
                          text=True).stdout
    checked, bad = 0, []
    for name, body in functions(text):
        vex = any(is_vex(words_of(insn)) for _, insn in body)
        if vex and (name not in a2 or name in other):
            bad.append(f"{name}: VEX code in a function the other builds may reach")
            continue
        if name in a2 and any(names_ymm(insn) for _, insn in body):
            checked += 1
            at = dirty_exit(body)
            if at is not None:
                bad.append(f"{name}: ymm at {at:x} reaches a return without vzeroupper")
    if bad:
        print("\n".join(bad))
        return 1
    print(f"{checked} a2 functions use ymm registers; each returns with vzeroupper, and no VEX code lies "
          "outside a2")
    return 0


if __name__ == "__main__":
    sys.exit(main())
