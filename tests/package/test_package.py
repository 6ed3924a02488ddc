# test_package.py: checks the Debian package that scripts/package.sh built, without installing it.
"""One case a run:

  lintian       no error and no warning
  contents      the files, their modes and times, and the control fields, against tables
  reproducible  the builds in two folders are the same file
  run           unpacked into a scratch folder, the game starts from its launcher under Xvfb
"""

import argparse
import glob
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time

from vorlane.launcher import command_line, desktop_entry, run_from_launcher
from vorlane.processes import SKIP, check, log, run
from vorlane.xsession import missing_tools

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

APP_ID = "org.example.Vorlane"
GAME = "/usr/games/lesvorlane"
DATA = "/usr/share/lesvorlane"

# The game's audio engine, opened by its audio thread, in the game's private folder.
MULTIARCH = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True).stdout.strip()
ENGINE = f"/usr/lib/{MULTIARCH}/lesvorlane/libvorlane-audio.so"

# Every file of the package and its mode; the folders are those that hold them, 0755.
FILES = {
    GAME: "-rwxr-xr-x",
    ENGINE: "-rw-r--r--",
    f"{DATA}/ding.wav": "-rw-r--r--",
    f"{DATA}/melodie.wav": "-rw-r--r--",
    f"/usr/share/applications/{APP_ID}.desktop": "-rw-r--r--",
    f"/usr/share/metainfo/{APP_ID}.metainfo.xml": "-rw-r--r--",
    **{f"/usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png": "-rw-r--r--" for s in (16, 32, 48, 64, 128, 256)},
    "/usr/share/man/man6/lesvorlane.6.gz": "-rw-r--r--",
    "/usr/share/man/fr/man6/lesvorlane.6.gz": "-rw-r--r--",
    "/usr/share/doc/lesvorlane/copyright": "-rw-r--r--",
    "/usr/share/doc/lesvorlane/changelog.gz": "-rw-r--r--",
}

# Packages a player's machine must not be asked for: compilers, build tools, headers, test tools.
NOT_AT_RUN_TIME = re.compile(r"-dev$|^(cmake|ninja-build|g\+\+|gcc|clang|pkg-config|pkgconf|debhelper|dpkg-dev|lintian"
                             r"|xvfb|openbox|xdotool|x11-utils|imagemagick|sox|valgrind|python3.*)$")


def tool(*args, **options):
    result = subprocess.run(args, capture_output=True, text=True, timeout=300, **options)
    check(result.returncode == 0, f"{' '.join(args)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def the_debs(folder, version, arch):
    """The game's package and its debug symbols' package, as dh_strip makes them."""
    debs = sorted(glob.glob(os.path.join(folder, "*.deb")))
    names = [f"lesvorlane-dbgsym_{version}_{arch}.deb", f"lesvorlane_{version}_{arch}.deb"]
    check([os.path.basename(d) for d in debs] == names, f"{folder} holds {debs}, expected {names}")
    return debs[1], debs[0]


def check_overrides(path):
    """Every override in the overrides file comes after a comment saying why."""
    if not os.path.exists(path):
        return 0
    with open(path, encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip()]
    bare = [line for i, line in enumerate(lines)
            if not line.startswith("#") and (i == 0 or not lines[i - 1].startswith("#"))]
    check(not bare, f"overrides without a comment saying why in {path}: {bare}")
    return sum(not line.startswith("#") for line in lines)


def case_lintian(deb, args):
    overrides = check_overrides(os.path.join(ROOT, "debian", "lesvorlane.lintian-overrides"))
    # Overridden tags are not reported. Lintian 2.116 leaves its ELF cache files (mldbm-elf-*) in
    # TMPDIR: it gets a folder that goes with it.
    with tempfile.TemporaryDirectory(prefix="lintian-") as scratch:
        result = subprocess.run(["lintian", "--fail-on", "error,warning", "--info", "--pedantic",
                                 "--display-experimental", deb, args.dbgsym],
                                capture_output=True, text=True, timeout=300, env=dict(os.environ, TMPDIR=scratch))
    tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPXO]: ", line)]
    for line in tags:
        log(line)
    bad = [line for line in tags if line[0] in "EW"]
    check(result.returncode == 0 and not bad,
          f"lintian ({result.returncode}) reports {len(bad)} errors and warnings:\n" + "\n".join(bad)
          + ("\n" + result.stderr if result.returncode else ""))
    log(f"lintian: no error, no warning ({len(tags) - len(bad)} informational or pedantic tags,"
        f" {overrides} overrides)")


def fields_expected(args, derived):
    """Each field with the value it must have, or a test of it."""
    return {
        "Package": "lesvorlane",
        "Version": args.version,
        "Architecture": args.arch,
        "Section": "games",
        "Priority": "optional",
        "Maintainer": "Vorlane developers <vorlane@example.org>",
        "Homepage": "https://example.org/vorlane",
        "Installed-Size": lambda v: v.isdigit() and int(v) > 0,
        "Depends": lambda v: check_depends(v, derived),
        # The game works without Qt's translations; only Qt's own menus then read in English.
        "Recommends": "qt6-translations-l10n",
        "Description": lambda v: len(v.splitlines()) > 3 and 0 < len(v.splitlines()[0]) <= 80,
    }


def relations(value):
    """A Depends-style value as {package: its relation as written}, alternatives flattened."""
    found = {}
    for relation in value.split(","):
        for alternative in relation.split("|"):
            if alternative.strip():
                found[re.match(r"\s*([a-z0-9.+-]+)", alternative).group(1)] = " ".join(alternative.split())
    return found


def shlibs_depends(tree):
    """What dpkg-shlibdeps derives, on this release, from the unpacked package's programs and libraries:
    the package names (libasound2 or libasound2t64, libqt6core6 or libqt6core6t64) are the release's."""
    elves = [os.path.join(tree, path[1:]) for path in (GAME, ENGINE)]
    # It reads the package's debian/control; the game's private engine is not among the system's.
    out = tool("dpkg-shlibdeps", "-O", *[f"-e{e}" for e in elves], cwd=ROOT)
    match = re.search(r"^shlibs:Depends=(.*)$", out, re.M)
    check(match, f"dpkg-shlibdeps derived no Depends:\n{out}")
    return relations(match.group(1))


def check_depends(value, derived):
    names = relations(value)
    # The libraries exactly as dpkg-shlibdeps derives them, and the fonts Qt draws the game with.
    wanted = {**derived, "fonts-dejavu-core": "fonts-dejavu-core"}
    wrong = [f"{relation} (has {names.get(name)!r})" for name, relation in sorted(wanted.items())
             if names.get(name) != relation]
    banned = [n for n in names if NOT_AT_RUN_TIME.search(n)]
    check(not wrong and not banned, f"Depends: {value}\n  not as derived {wrong}, not for run time {banned}")
    return True


def case_contents(deb, args):
    with tempfile.TemporaryDirectory(prefix="vorlane-deb-") as tree:
        tool("dpkg-deb", "-x", deb, tree)
        derived = shlibs_depends(tree)
        check(len(derived) >= 6, f"dpkg-shlibdeps derived only {sorted(derived)}")
        check_fields(deb, args, derived)
        check_listing(deb, args)
        check_unpacked(tree)
        check_dbgsym(tree, args)


def check_fields(deb, args, derived):
    fields = fields_expected(args, derived)
    wrong = []
    for field, expected in fields.items():
        value = tool("dpkg-deb", "--field", deb, field).rstrip("\n")
        ok = expected(value) if callable(expected) else value == expected
        if not ok:
            wrong.append(f"{field}: {value!r}" + ("" if callable(expected) else f", expected {expected!r}"))
    present = set(re.findall(r"^([A-Za-z-]+):", tool("dpkg-deb", "--field", deb), re.M))
    unexpected = present - set(fields) - {"Source"}
    wrong += [f"{f} is not expected" for f in sorted(unexpected)]
    check(not wrong, "control fields:\n  " + "\n  ".join(wrong))
    log(f"control fields: {len(fields)} as expected; Depends as dpkg-shlibdeps derives: {', '.join(sorted(derived))}")


def check_listing(deb, args):
    # perms owner size date time path; times in UTC, to the minute.
    listing = tool("dpkg-deb", "--contents", deb, env={**os.environ, "TZ": "UTC0"})
    entries = {}
    for line in listing.splitlines():
        perms, owner, _size, day, hour, path = line.split(None, 5)
        entries[path[1:].rstrip("/") or "/"] = (perms, owner, f"{day} {hour}")
    folders = {"/"} | {os.path.dirname(p) for p in FILES}
    while any(os.path.dirname(f) not in folders for f in folders):
        folders |= {os.path.dirname(f) for f in folders}
    expected = {**FILES, **{f: "drwxr-xr-x" for f in folders}}
    problems = [f"missing {p}" for p in sorted(set(expected) - set(entries))]
    problems += [f"not expected {p} ({entries[p][0]})" for p in sorted(set(entries) - set(expected))]
    problems += [f"{p} is {entries[p][0]}, expected {mode}" for p, mode in sorted(expected.items())
                 if p in entries and entries[p][0] != mode]
    problems += [f"{p} belongs to {e[1]}" for p, e in sorted(entries.items()) if e[1] != "root/root"]
    if args.epoch:
        # Clamped to the last commit's time: the build's own time never shows.
        stamp = time.strftime("%Y-%m-%d %H:%M", time.gmtime(int(args.epoch)))
        problems += [f"{p} is dated {e[2]}, the last commit {stamp}" for p, e in sorted(entries.items())
                     if e[2] != stamp]
    check(not problems, "package contents:\n  " + "\n  ".join(problems))
    log(f"contents: {len(FILES)} files in {len(folders)} folders, modes and owners as expected")


def check_dbgsym(tree, args):
    """The debug symbols' package as dh_strip makes it: the game's build id's file, for this very build."""
    fields = {f: tool("dpkg-deb", "--field", args.dbgsym, f).strip() for f in ("Package", "Depends", "Section")}
    expected = {"Package": "lesvorlane-dbgsym", "Depends": f"lesvorlane (= {args.version})", "Section": "debug"}
    check(fields == expected, f"the debug package's fields are {fields}, expected {expected}")
    notes = tool("readelf", "-n", os.path.join(tree, GAME[1:]))
    build_id = re.search(r"Build ID: ([0-9a-f]+)", notes)
    check(build_id, f"{GAME} has no build id")
    wanted = f"/usr/lib/debug/.build-id/{build_id.group(1)[:2]}/{build_id.group(1)[2:]}.debug"
    files = [line.split()[-1][1:] for line in tool("dpkg-deb", "--contents", args.dbgsym).splitlines()
             if not line.startswith("d")]
    check(wanted in files, f"the debug package holds {files}, not {wanted}")
    with tempfile.TemporaryDirectory(prefix="vorlane-dbgsym-") as symbols:
        tool("dpkg-deb", "-x", args.dbgsym, symbols)
        sections = tool("readelf", "-S", "-W", symbols + wanted)
        check(".debug_info" in sections, f"{wanted} has no .debug_info")
    log(f"debug symbols: {wanted}, with .debug_info")


def check_unpacked(tree):
    launcher = os.path.join(tree, f"usr/share/applications/{APP_ID}.desktop")
    with open(launcher, encoding="utf-8") as f:
        comments = [line for line in f if line.startswith("#")]
    check(not comments, f"the installed launcher keeps comments: {comments}")
    entry = desktop_entry(launcher)
    check(command_line(entry["Exec"]) == [GAME] and entry["Path"] == DATA,
          f"the launcher runs {entry['Exec']!r} in {entry['Path']!r}, expected {GAME} in {DATA}")
    for page in ("usr/share/man/man6/lesvorlane.6.gz", "usr/share/man/fr/man6/lesvorlane.6.gz"):
        with gzip.open(os.path.join(tree, page), "rt", encoding="utf-8") as f:
            text = f.read().replace("\\-", "-")
        check(f'.I "{GAME}"' in text and f'.IR "{DATA}" ,' in text, f"{page} does not name {GAME} and {DATA}")
    for sound in ("ding.wav", "melodie.wav"):
        with open(os.path.join(ROOT, "assets", sound), "rb") as a:
            with open(os.path.join(tree, DATA[1:], sound), "rb") as b:
                check(a.read() == b.read(), f"the packaged {sound} differs from assets/{sound}")

    # Machine-readable, with the project's own MIT licence word for word.
    with open(os.path.join(tree, "usr/share/doc/lesvorlane/copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    dep5 = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    check(copyright_text.startswith(dep5), "the copyright file is not in the machine-readable format")
    paragraphs = copyright_text.split("\nLicense: Expat\n")
    check(len(paragraphs) == 3 and "\nFiles: *\n" in paragraphs[0],
          "the copyright file has no Expat licence for Files: *")
    licence = [line[1:] if line != " ." else "" for line in paragraphs[2].splitlines()]

    def words(lines):
        return " ".join(" ".join(lines).split())

    with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as f:
        project = f.read()
    # The licence proper follows the title and the copyright line.
    check(words(licence) == words(project.split("\n\n", 2)[2].splitlines()),
          "the licence in the copyright file differs from LICENSE")
    holder = re.search(r"^Copyright (?:\(c\) )?(.+)$", project, re.M).group(1)
    check(f"\nCopyright: {holder}\n" in paragraphs[0] + "\n", f"the copyright file does not name {holder!r}")
    log("unpacked: the launcher, the manual pages, the sounds and the copyright file as expected")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def case_reproducible(deb, args):
    for mine, other in zip((deb, args.dbgsym), the_debs(args.other, args.version, args.arch)):
        same_file(mine, other)


def same_file(deb, other):
    check(os.path.realpath(os.path.dirname(deb)) != os.path.realpath(os.path.dirname(other)), "one folder twice")
    a, b = sha256(deb), sha256(other)
    if a != b:
        differ = []
        with tempfile.TemporaryDirectory() as scratch:
            for name, path in (("a", deb), ("b", other)):
                tool("dpkg-deb", "-R", path, os.path.join(scratch, name))
            result = subprocess.run(["diff", "-rq", "a", "b"], cwd=scratch, capture_output=True, text=True)
            differ = result.stdout.strip() or "(the files are the same; the archives' headers differ)"
        check(False, f"{deb} ({a}) and {other} ({b}) differ:\n{differ}")
    log(f"both builds of {os.path.basename(deb)}: sha256 {a}")


def snapshot(tree):
    return {os.path.join(d, n): os.lstat(os.path.join(d, n)).st_mtime_ns
            for d, dirs, files in os.walk(tree) for n in dirs + files}


def case_run(deb, args):
    if missing := missing_tools(["openbox"]):
        log(f"SKIP: missing {', '.join(missing)}")
        raise SystemExit(SKIP)
    scratch = tempfile.mkdtemp(prefix="vorlane-unpacked-")
    try:
        tree = os.path.join(scratch, "root")
        tool("dpkg-deb", "-x", deb, tree)
        entry = desktop_entry(os.path.join(tree, f"usr/share/applications/{APP_ID}.desktop"))
        argv = [tree + arg if arg.startswith("/usr/") else arg for arg in command_line(entry["Exec"])]
        entry["Path"] = tree + entry["Path"]
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        # The system's libraries, nothing from a build folder.
        libs = tool("ldd", argv[0], env=env)
        check("not found" not in libs, f"{argv[0]} misses libraries:\n{libs}")
        libs = tool("ldd", tree + ENGINE, env=env)
        check("not found" not in libs, f"{ENGINE} misses libraries:\n{libs}")
        os.environ.pop("LD_LIBRARY_PATH", None)
        before = snapshot(tree)
        log(f"running {argv} in {entry['Path']}")
        run_from_launcher(entry, argv)
        after = snapshot(tree)
        changed = sorted(p for p in before.keys() | after.keys() if before.get(p) != after.get(p))
        check(not changed, f"the game wrote into its installed files: {changed}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["lintian", "contents", "reproducible", "run"])
    parser.add_argument("--deb-dir", required=True, help="the folder package.sh wrote the package to")
    parser.add_argument("--other", help="the second build's folder, for reproducible")
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True, help="the source tree package.sh copied")
    args = parser.parse_args()
    # The time package.sh gave the package, found the same way.
    args.epoch = os.environ.get("SOURCE_DATE_EPOCH") or (shutil.which("git") and subprocess.run(
        ["git", "-C", args.source, "log", "-1", "--format=%ct"], capture_output=True, text=True).stdout.strip())
    needed = ("dpkg-deb", "lintian" if args.case == "lintian" else "ldd")
    if missing := [t for t in needed if not shutil.which(t)]:
        log(f"SKIP: missing {', '.join(missing)}")
        raise SystemExit(SKIP)
    args.arch = tool("dpkg", "--print-architecture").strip()
    deb, args.dbgsym = the_debs(args.deb_dir, args.version, args.arch)
    cases = {"lintian": case_lintian, "contents": case_contents, "reproducible": case_reproducible, "run": case_run}
    cases[args.case](deb, args)


if __name__ == "__main__":
    run(main)
