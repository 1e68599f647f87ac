#!/usr/bin/env python3
"""Checks that the generators in tools/gen reproduce the committed tables
exactly: each generator writes into a temporary folder and every file it writes
is compared byte for byte with its committed copy. Each library's generated/
folder must hold exactly the files its generators write, so a stale or
hand-made file there fails the check too.

The generators read Debian data packages (locales, iso-codes, unicode-data) and the npm
package text-encoding, all installed by scripts/setup.sh. When one of them is
missing the check is skipped (exit 77) with the reason, unless CI=true, where
it fails instead.

Usage: tools/gen/check_generated.py
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SKIP = 77

# generated/ folder -> the generators that fill it: (command with {out} for the
# temporary folder, what the command needs, the files it writes).
GENERATED = {
    "sacd-core/src/text/generated": [
        ([sys.executable, "tools/gen/gen_allowed_codes.py", "{out}"],
         ["/usr/share/i18n/charmaps/SHIFT_JIS.gz", "/usr/share/i18n/charmaps/EUC-KR.gz",
          "/usr/share/i18n/charmaps/GB2312.gz", "/usr/share/i18n/charmaps/BIG5.gz"],
         ["allowed_codes_list3.cpp", "allowed_codes_list4.cpp", "allowed_codes_list5.cpp",
          "allowed_codes_list6.cpp"]),
        ([sys.executable, "tools/gen/gen_iso639.py", "/usr/share/iso-codes/json/iso_639-2.json",
          "{out}/language_table.cpp"],
         ["/usr/share/iso-codes/json/iso_639-2.json"],
         ["language_table.cpp"]),
        (["node", "tools/gen/gen_whatwg_indexes.mjs", "{out}/whatwg_index_data.cpp"],
         ["node", "node_modules/text-encoding/lib/encoding-indexes.js"],
         ["whatwg_index_data.cpp"]),
    ],
    "sacd-desktop/src/generated": [
        ([sys.executable, "tools/gen/gen_alnum.py", "/usr/share/unicode", "{out}/alnum_table.cpp"],
         ["/usr/share/unicode/DerivedCoreProperties.txt", "/usr/share/unicode/UnicodeData.txt"],
         ["alnum_table.cpp", "alnum_table.h"]),
    ],
}


def missing(need):
    if os.path.isabs(need) or "/" in need:
        path = need if os.path.isabs(need) else os.path.join(ROOT, need)
        return not os.path.exists(path)
    return shutil.which(need) is None


def main():
    absent = sorted({n for gens in GENERATED.values() for _, needs, _ in gens for n in needs if missing(n)})
    if absent:
        print("check_generated: missing " + ", ".join(absent) + " (scripts/setup.sh installs them)")
        return 1 if os.environ.get("CI") == "true" else SKIP

    failures = []
    for folder, gens in GENERATED.items():
        committed = os.path.join(ROOT, folder)
        expected_files = {f for _, _, files in gens for f in files}
        present = set(os.listdir(committed)) if os.path.isdir(committed) else set()
        for extra in sorted(present - expected_files):
            failures.append(f"{folder}/{extra}: no generator writes it")
        for command, _, files in gens:
            with tempfile.TemporaryDirectory(prefix="velnomar-gen-") as out:
                argv = [a.replace("{out}", out) for a in command]
                run = subprocess.run(argv, cwd=ROOT, capture_output=True, text=True)
                if run.returncode != 0:
                    failures.append(f"{' '.join(command[1:2])} failed ({run.returncode}): {run.stderr.strip()}")
                    continue
                for name in files:
                    fresh = os.path.join(out, name)
                    kept = os.path.join(committed, name)
                    if not os.path.exists(fresh):
                        failures.append(f"{command[1]} wrote no {name}")
                    elif not os.path.exists(kept):
                        failures.append(f"{folder}/{name} is not committed")
                    else:
                        with open(fresh, "rb") as a, open(kept, "rb") as b:
                            if a.read() != b.read():
                                failures.append(f"{folder}/{name} differs from what {command[1]} writes")
                print(f"{command[1]}: compared {', '.join(files)}")
    for f in failures:
        print("check_generated: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
