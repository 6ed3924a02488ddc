# test_builddeps.py: Build-Depends names every package whose files the package's build finds.
"""The source is configured as debian/rules configures it, once without tests and once with them,
in folders of this test's own. What the project's own find_package, pkg_check_modules and
find_program calls found, what debian/rules' build system runs (cmake, ninja), and every program
the tests debian/rules selects run, are traced to their packages with dpkg. A package the build
needs must be named in Build-Depends, without <!nocheck>; one that only the tests need, with it.

Usage: test_builddeps.py SOURCE SCRATCH
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys

from vorlane.processes import check, log, run, skip_without

# What dpkg-buildpackage may take for granted: Essential and Build-Essential packages.
IMPLICIT_FIELDS = ("Essential", "Build-Essential")
# A buildd's PATH: nothing installed outside Debian's packages (a pyenv, a /usr/local tool) is found.
BUILDD_ENV = {**os.environ, "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
FIND_CALL = re.compile(r"\b(find_package|find_program|find_library|find_path|pkg_check_modules)\s*\(\s*([A-Za-z0-9_]+)")


def tool(*args, **options):
    result = subprocess.run(args, capture_output=True, text=True, timeout=300, **options)
    check(result.returncode == 0, f"{' '.join(args)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def build_depends(source):
    """{name: restrictions} of Build-Depends, restrictions the text in <...> or ''."""
    with open(os.path.join(source, "debian", "control"), encoding="utf-8") as f:
        text = f.read().split("\n\n")[0]
    field = re.search(r"^Build-Depends:(.*(?:\n[ \t].*)*)", text, re.M)
    check(field, "debian/control has no Build-Depends")
    named = {}
    for relation in field.group(1).split(","):
        relation = " ".join(relation.split())
        if not relation:
            continue
        check("|" not in relation, f"an alternative in Build-Depends, which buildds do not choose among: {relation}")
        name = re.match(r"[a-z0-9][a-z0-9.+-]*", relation)
        check(name, f"not a package relation: {relation!r}")
        named[name.group(0)] = " ".join(re.findall(r"<([^>]*)>", relation))
    return named


def installed():
    """Every installed package: {name: (source, depends, provides, essential or build-essential)}."""
    fields = "${Package}\t${source:Package}\t${Depends}\t${Provides}\t${Essential}\t${Build-Essential}\t${Status}\n"
    table = {}
    for line in tool("dpkg-query", "-W", "-f", fields).splitlines():
        name, source, depends, provides, essential, build_essential, status = line.split("\t")
        if status.endswith(" installed"):
            table[name] = (source, names_in(depends), names_in(provides), "yes" in (essential, build_essential))
    return table


def names_in(relations):
    return {re.match(r"\s*([^\s:(]+)", part).group(1) for part in re.split(r"[,|]", relations) if part.strip()}


def owners(path):
    """The packages holding the file, or an empty set when no package does."""
    result = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        real = os.path.realpath(path)
        if real == path:
            return set()
        return owners(real)
    found = set()
    for line in result.stdout.splitlines():
        packages, _, held = line.partition(": ")
        if held.strip() == path:
            found |= {p.strip().split(":")[0] for p in packages.split(",")}
    return found


def own_find_calls(source):
    """(command, first argument) of every find call in the project's CMake files that a package build reads:
    the fuzzers' and the benchmarks' folders are built only when asked for."""
    calls = set()
    for path in glob.glob(os.path.join(source, "**", "CMakeLists.txt"), recursive=True):
        relative = os.path.relpath(path, source)
        top = relative.split(os.sep)[0]
        # build-ROOT/: the builds made in a Debian root (scripts/root.sh), maybe while this runs.
        if top in ("build", "fuzz", "bench", "debian") or top.startswith(("build-", "obj-")):
            continue
        with open(path, encoding="utf-8") as f:
            calls |= set(FIND_CALL.findall(f.read()))
    return calls


def cache(folder):
    entries = {}
    with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            match = re.match(r"^([^#/][^:=]*):([A-Z]+)=(.*)$", line.rstrip("\n"))
            if match:
                entries[match.group(1)] = match.group(3)
    return entries


def found_files(folder, calls, source, programs):
    """{file: what found it} of the project's own finds in a configured folder; programs: with what
    find_program found (the tests' programs count only where a test runs them)."""
    entries = cache(folder)
    found = {}

    def add(value, why):
        for item in value.split(";"):
            if item.startswith("/") and os.path.exists(item) and not item.startswith((source, folder)):
                found.setdefault(item, why)

    for command, name in calls:
        if command == "pkg_check_modules":
            arguments = entries.get(f"__pkg_config_arguments_{name}", "").split(";")
            for module in (a for a in arguments if a and not a.isupper()):
                pc = subprocess.run(["pkg-config", "--path", module], capture_output=True, text=True, timeout=60)
                if pc.returncode == 0:
                    add(pc.stdout.strip(), f"pkg-config module {module}")
            for key, value in entries.items():
                if key.startswith(f"pkgcfg_lib_{name}_"):
                    add(value, key)
        elif command == "find_package":
            for key, value in entries.items():
                if re.match(rf"^_?{re.escape(name)}([A-Za-z0-9]*_DIR|_[A-Z_]*(DIR|LIBRARY_RELEASE|LIBRARY|EXECUTABLE))$", key):
                    add(value, f"find_package({name}): {key}")
        elif programs or command != "find_program":
            add(entries.get(name, ""), f"{command}({name})")
    add(entries.get("PKG_CONFIG_EXECUTABLE", ""), "pkg-config itself")
    # debian/rules builds with dh's cmake+ninja.
    add(shutil.which("dh", path=BUILDD_ENV["PATH"]) or "", "debian/rules: dh")
    add(entries.get("CMAKE_COMMAND", ""), "debian/rules: cmake")
    add(entries.get("CMAKE_MAKE_PROGRAM", ""), "debian/rules: ninja")
    return found


def test_label_arguments(source):
    """The ctest label arguments debian/rules gives the test target."""
    with open(os.path.join(source, "debian", "rules"), encoding="utf-8") as f:
        rules = f.read()
    match = re.search(r'CMAKE_CTEST_ARGUMENTS="([^"]*)"', rules)
    check(match, "debian/rules passes no CMAKE_CTEST_ARGUMENTS")
    return [w.strip("'") for w in match.group(1).split(";") if w != "--output-on-failure"]


def test_programs(folder, source, labels):
    """{file: test} of the absolute paths in the commands of the tests debian/rules runs."""
    listing = json.loads(tool("ctest", "--test-dir", folder, "--show-only=json-v1", *labels, env=BUILDD_ENV))
    found = {}
    for test in listing["tests"]:
        for word in test.get("command", []):
            if word.startswith("/") and os.path.exists(word) and not word.startswith((source, folder)):
                found.setdefault(word, f"the test {test['name']}")
    return found


def main():
    skip_without([t for t in ("dpkg-query", "cmake", "ctest", "ninja", "pkg-config") if shutil.which(t) is None])
    source, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    named = build_depends(source)
    packages = installed()
    calls = own_find_calls(source)
    check(calls, "no find call found in the project's CMake files")

    def configure(testing):
        folder = os.path.join(scratch, "tests-" + ("on" if testing else "off"))
        shutil.rmtree(folder, ignore_errors=True)
        tool("cmake", "-S", source, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=None",
             f"-DBUILD_TESTING={'ON' if testing else 'OFF'}", env=BUILDD_ENV)
        return folder

    off, on = configure(False), configure(True)
    needs_build = found_files(off, calls, source, programs=True)
    needs_tests = {**found_files(on, calls, source, programs=False),
                   **test_programs(on, source, test_label_arguments(source))}

    def satisfied_by(package, entries):
        """The entry naming the package: itself, a package of the same source, or a virtual it provides."""
        source_of = packages.get(package, (package,))[0]
        for entry in entries:
            provider = packages.get(entry)
            if entry == package or package in packages and entry in packages[package][2]:
                return entry
            if provider and provider[0] == source_of:
                return entry
        return None

    always = {n for n, r in named.items() if "!nocheck" not in r}
    problems, unpackaged, used = [], [], {}
    implicit = set(packages.get("build-essential", ("", set()))[1]) | {"build-essential"}
    for needs, entries, when in ((needs_build, always, "the build"), (needs_tests, set(named), "the tests")):
        for path, why in sorted(needs.items()):
            held = owners(path)
            if not held:
                unpackaged.append(path)
                continue
            if held & implicit or any(packages.get(p, ("", set(), set(), False))[3] for p in held):
                continue
            entry = next((e for p in held if (e := satisfied_by(p, entries))), None)
            if entry is None:
                problems.append(f"{path} ({why}, for {when}) comes from {', '.join(sorted(held))}, which "
                                + ("Build-Depends names only <!nocheck>" if any(satisfied_by(p, named) for p in held)
                                   else "Build-Depends does not name"))
            else:
                used.setdefault(entry, set()).add(when)
    for entry, whens in sorted(used.items()):
        if whens == {"the tests"} and entry in always:
            problems.append(f"only the tests use {entry}: it wants <!nocheck>")
    for path in unpackaged:
        log(f"not from a Debian package, so not checked: {path}")
    for entry, whens in sorted(used.items()):
        log(f"{entry}: used by {' and '.join(sorted(whens))}")
    check(not problems, "Build-Depends:\n  " + "\n  ".join(problems))
    log(f"Build-Depends: {len(named)} entries; {len(needs_build)} files the build finds and "
        f"{len(needs_tests)} the tests use, all from packages it names")


if __name__ == "__main__":
    run(main)
