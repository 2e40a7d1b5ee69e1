#!/usr/bin/env bash
# The installation as a user meets it: builds the Debian package from BUILD_DIR, installs it
# with dpkg, and for new user accounts starts the installed program through the launcher of
# its desktop entry on Qt's offscreen platform:
#   1. a user on a machine without a shared database: the launcher builds a small demo
#      database in the user's folder (ZORVIK_LAUNCHER_DEMO_RECORDS) and the program starts
#      on it;
#   2. a user on a machine with a shared read-only database (made with the installed
#      zorvik-build): the program starts on it, twice, and the only things written are
#      the user's folder ~/.local/share/zorvik with its two links and its own user/ files.
# Before that it judges the package with lintian (no errors), its metainfo with appstreamcli,
# and checks the manual pages, the copyright, the version and what the package recommends.
# Then it purges the package and removes the accounts, so the machine is left as it was.
# Needs root, dpkg, useradd and runuser; otherwise it reports itself skipped (exit 77).
# Usage: install_test.sh BUILD_DIR
set -euo pipefail

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

build="${1:?usage: install_test.sh BUILD_DIR}"
[ "$(id -u)" -eq 0 ] || skip "needs root (installs a package and adds user accounts)"
for tool in dpkg dpkg-deb cpack useradd userdel runuser timeout lintian appstreamcli; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not available"
done
[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build folder"
# Two runs of this test on one machine (two build trees) take turns instead of meeting in
# /usr/share/zorvik.
exec 9>/run/lock/zorvik-install-test.lock
flock -w 900 9 || fail "another run of the install test held its lock for 15 minutes"
if dpkg-query -W -f='${Status}' zorvik 2>/dev/null | grep -q "ok installed"; then
  skip "a zorvik package is installed on this machine; the test does not replace it"
fi
shared=/usr/share/zorvik/database
[ -e /usr/share/zorvik ] && skip "/usr/share/zorvik exists already; the test does not touch it"

work="$(mktemp -d /tmp/zorvik-install-test.XXXXXX)"
chmod 755 "$work"
users=()
installed=0
cleanup() {
  set +e
  for u in "${users[@]}"; do userdel -r -f "$u" >/dev/null 2>&1; done
  rm -rf /usr/share/zorvik/database
  if [ "$installed" = 1 ]; then dpkg --purge zorvik >/dev/null 2>&1; fi
  rmdir /usr/share/zorvik 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# dpkg, waiting while another package tool (an apt-get of the set-up, say) holds dpkg's lock.
dpkg_waiting() {
  local try
  for try in $(seq 1 120); do
    if dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q "lock" "$work/dpkg.log" || return 1
    sleep 2
  done
  return 1
}

# --- the package ---------------------------------------------------------------------------
cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not make the package"; }
deb="$(ls "$work"/package/zorvik_*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libcurl4 zlib1g \
           "fonts-wqy-microhei | fonts-noto-cjk"; do
  [[ "$depends" == *"$dep"* ]] || fail "the package does not depend on $dep (Depends: $depends)"
done

# Debian's judgement of the package: no errors (warnings are shown).
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian found errors in the package"; }
grep -v 'running with root privileges' "$work/lintian.log" || true
version="$(dpkg-deb -f "$deb" Version)"
[[ "$version" =~ ^[0-9][0-9.]*-[0-9]+$ ]] || fail "the version $version has no Debian revision"
[[ "$(dpkg-deb -f "$deb" Recommends)" == *qt6-translations-l10n* ]] ||
  fail "the package does not recommend qt6-translations-l10n (the buttons would read OK, Yes, No)"

installed=1
dpkg_waiting -i "$deb" || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }

for program in zorvik zorvik-launcher zorvik-builder zorvik-build; do
  [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program is not installed"
done
entry=/usr/share/applications/zorvik.desktop
builder_entry=/usr/share/applications/zorvik-builder.desktop
for f in "$entry" "$builder_entry" /usr/share/icons/hicolor/scalable/apps/zorvik.svg; do
  [ -f "$f" ] || fail "$f is not installed"
done
# Each PNG of the hicolor theme has the size of its folder (width and height in the IHDR).
for size in 16 32 48 64 256; do
  png=/usr/share/icons/hicolor/${size}x${size}/apps/zorvik.png
  [ -f "$png" ] || fail "$png is not installed"
  dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')"
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims pixels"
done
grep -qx 'Name\[zh_CN\]=企业名录客户管理' "$entry" || fail "$entry has no Chinese name"
grep -qx 'Categories=Office;' "$entry" || fail "$entry is not in the Office category"
grep -qx 'Icon=zorvik' "$entry" || fail "$entry does not use the zorvik icon"
grep -qx 'Exec=zorvik-builder' "$builder_entry" || fail "$builder_entry does not start zorvik-builder"
# The maker's tool stays out of the users' menu.
grep -qx 'NoDisplay=true' "$builder_entry" || fail "$builder_entry is shown in the applications menu"
grep -q '^Categories=.*Office' "$builder_entry" && fail "$builder_entry is in the Office category"
metainfo=/usr/share/metainfo/example.zorvik.Zorvik.metainfo.xml
[ -f "$metainfo" ] || fail "$metainfo is not installed"
appstreamcli validate --no-net "$metainfo" || fail "$metainfo does not validate"
grep -q '<launchable type="desktop-id">zorvik.desktop</launchable>' "$metainfo" ||
  fail "$metainfo does not launch zorvik.desktop"
grep -q '<screenshot' "$metainfo" || fail "$metainfo shows no screenshot"
head -1 /usr/share/doc/zorvik/copyright | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
for program in zorvik zorvik-launcher zorvik-builder zorvik-build; do
  page=/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "$page is not installed"
  zcat "$page" | grep -q "^\.TH \"$program\" \"1\"" || fail "$page is not the manual page of $program"
  [ "$("/usr/bin/$program" --version </dev/null 2>/dev/null)" = "$program ${version%-*}" ] ||
    fail "$program --version does not print '$program ${version%-*}'"
done
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$entry" "$builder_entry" || fail "desktop entries do not validate"
fi
# What the applications menu runs: the Exec line of the entry (no field codes in it).
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
read -r -a launch <<<"$exec_line"
[ "${launch[0]}" = zorvik-launcher ] || fail "$entry starts ${launch[0]}, not the launcher"

# --- new user accounts ---------------------------------------------------------------------
# new_user SUFFIX: adds the account zorvik-t<pid>-SUFFIX and sets $made to its name.
new_user() {
  made="zorvik-t$$-$1"
  useradd -m -s /bin/sh "$made" || fail "useradd $made failed"
  users+=("$made")
  local runtime="$work/runtime-$made"  # what a desktop login provides as XDG_RUNTIME_DIR
  mkdir -m 700 "$runtime" && chown "$made:" "$runtime"
}

# Runs the desktop entry's command as user $1 with the extra environment "${@:2}", on the
# offscreen platform, quitting once the main window has been shown; prints its output.
start_as() {
  local name="$1"; shift
  local home; home="$(getent passwd "$name" | cut -d: -f6)"
  timeout 120 runuser -u "$name" -- env -i -C "$home" HOME="$home" USER="$name" LOGNAME="$name" \
    SHELL=/bin/sh PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$work/runtime-$name" QT_QPA_PLATFORM=offscreen ZORVIK_QUIT_AFTER_START_MS=300 \
    "$@" "${launch[@]}" 2>"$work/stderr-$name"
}

expect_main_window() {  # expect_main_window OUTPUT RECORDS USER
  if [ "$1" != "main window: $2 records" ]; then
    cat "$work/stderr-$3" >&2
    fail "expected the main window on $2 records, got: '$1'"
  fi
}

# Every file and folder of the trees below, with type, mode, owner, size, time and link target.
# (find's status is ignored: other tests create and remove their folders in /tmp meanwhile.)
listing() { { find "$@" -printf '%y %m %u %s %T@ %l\t%p\n' 2>/dev/null || true; } | LC_ALL=C sort; }
# Files of user $1 outside its home: nothing but what the desktop session would hold.
foreign_files() {
  { find /tmp /var/tmp /dev/shm -xdev -user "$1" -not -path "$work/runtime-$1" \
      -not -path "$work/runtime-$1/*" 2>/dev/null || true; } | sort
}

# 1. No shared database: the launcher builds the demo database in the user's folder.
new_user a
first="$made"
first_home="$(getent passwd "$first" | cut -d: -f6)"
out="$(start_as "$first" ZORVIK_LAUNCHER_DEMO_RECORDS=500)" || fail "the launcher ended with status $? for $first"
expect_main_window "$out" 500 "$first"
for d in config data user; do
  [ -d "$first_home/.local/share/zorvik/$d" ] && [ ! -L "$first_home/.local/share/zorvik/$d" ] ||
    fail "the demo build left no folder $d/ in $first's database folder"
done
[ ! -e "$first_home/.local/share/zorvik/.demo-building" ] || fail "the demo build folder was left behind"

# 2. A shared read-only database for every user, made with the installed tool.
/usr/bin/zorvik-build demo --records 2000 --quiet "$shared" >/dev/null || fail "zorvik-build demo failed"
chmod -R a+rX,go-w /usr/share/zorvik

new_user b
second="$made"
home="$(getent passwd "$second" | cut -d: -f6)"
zfolder="$home/.local/share/zorvik"
listing "$home" >"$work/home.before"
listing "$shared" >"$work/shared.before"
foreign_files "$second" >"$work/foreign.before"

out="$(start_as "$second")" || fail "the launcher ended with status $? for $second"
expect_main_window "$out" 2000 "$second"
for d in config data; do
  [ "$(readlink "$zfolder/$d")" = "$shared/$d" ] || fail "$zfolder/$d does not link to $shared/$d"
done
[ -d "$zfolder/user" ] && [ ! -L "$zfolder/user" ] || fail "$zfolder/user is not a folder of its own"
[ "$(stat -c %U "$zfolder/user")" = "$second" ] || fail "$zfolder/user does not belong to $second"
[ -s "$zfolder/user/user.dat" ] || fail "the program wrote no user data into $zfolder/user"

# A second start uses the folder as it is.
links_before="$(readlink "$zfolder/config" "$zfolder/data")"
out="$(start_as "$second")" || fail "the second start ended with status $?"
expect_main_window "$out" 2000 "$second"
[ "$(readlink "$zfolder/config" "$zfolder/data")" = "$links_before" ] || fail "the second start relinked"

listing "$home" >"$work/home.after"
listing "$shared" >"$work/shared.after"
foreign_files "$second" >"$work/foreign.after"
diff -u "$work/shared.before" "$work/shared.after" || fail "the shared database was changed"
diff -u "$work/foreign.before" "$work/foreign.after" || fail "files of $second appeared outside its home"
# In the runtime folder only the program's one-instance lock of the database folder
# (zorvik-<hash>.lock, docs/formats.md; its socket goes with the program).
if [ -n "$(ls -A "$work/runtime-$second" | grep -Ev '^zorvik-[0-9a-f]{16}\.lock$')" ]; then
  ls -la "$work/runtime-$second"
  fail "something besides the instance lock was written into the runtime folder"
fi
# In the home: nothing removed, and new or changed entries only in the user's own user/ folder,
# besides the folders and the two links of the first start.
allowed_exactly=("$home" "$home/.local" "$home/.local/share" "$zfolder" "$zfolder/config" "$zfolder/data")
written=0
while IFS=$'\t' read -r _ path; do
  ok=0
  [[ "$path" == "$zfolder/user" || "$path" == "$zfolder/user/"* ]] && ok=1
  for a in "${allowed_exactly[@]}"; do [ "$path" = "$a" ] && ok=1; done
  if [ "$ok" = 0 ]; then echo "written outside the user folder: $path" >&2; written=1; fi
done < <(LC_ALL=C comm -13 "$work/home.before" "$work/home.after")
[ "$written" = 0 ] || fail "the program wrote outside $zfolder/user"
removed="$(LC_ALL=C comm -23 <(cut -f2 "$work/home.before" | LC_ALL=C sort) \
                             <(cut -f2 "$work/home.after" | LC_ALL=C sort))"
[ -z "$removed" ] || fail "entries of the home went away: $removed"

# --- removal -------------------------------------------------------------------------------
rm -rf "$shared"
dpkg_waiting --purge zorvik || { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
installed=0
for f in /usr/bin/zorvik /usr/bin/zorvik-launcher "$entry" /usr/share/icons/hicolor/scalable/apps/zorvik.svg; do
  [ ! -e "$f" ] || fail "$f is still there after the purge"
done
echo "package installed, program started for two new users through the launcher, package purged"
