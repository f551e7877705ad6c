#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree, checks its metadata and contents,
# installs it into a throw-away root and runs the installed program there: it must start
# offscreen and end cleanly on SIGTERM.
# Usage: scripts/check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap '[ -n "${KEEP_PACKAGE_WORK:-}" ] || rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
field() { dpkg-deb -f "$deb" "$1"; }

# Metadata: the libraries found by dpkg-shlibdeps and the QML modules the views load.
[ "$(field Package)" = corvella-record ] || fail "package name is $(field Package)"
depends=$(field Depends)
for wanted in libpipewire-0.3 libqt6core6 libqt6quick6 libsndfile1 libsoxr0 libavformat \
              qml6-module-qtquick-controls qml6-module-qt-labs-folderlistmodel \
              qt6-translations-l10n; do
    grep -q "$wanted" <<<"$depends" || fail "Depends lacks $wanted: $depends"
done
# Every dependency names a package this machine knows and has installed, so it can be satisfied.
IFS=',' read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
    name=$(sed -E 's/^ *//; s/[ (|].*//' <<<"$entry")
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' ||
        fail "dependency $name is not an installed package"
done
changelog_version=$(dpkg-parsechangelog -l "$(dirname "$0")/../packaging/changelog" -S Version)
[ "$(field Version)" = "$changelog_version" ] ||
    fail "package version $(field Version) differs from the changelog's $changelog_version"

# Contents.
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for path in ./usr/bin/CorvellaRecord ./usr/lib/corvella-record/modules/libcorvella-mpeg4.so \
            ./usr/share/applications/app.corvella.CorvellaRecord.desktop \
            ./usr/share/icons/hicolor/scalable/apps/app.corvella.CorvellaRecord.svg \
            ./usr/share/metainfo/app.corvella.CorvellaRecord.metainfo.xml \
            ./usr/share/doc/corvella-record/changelog.Debian.gz; do
    grep -qx "$path" "$work/files" || fail "the package lacks $path"
done
if grep -v '^\./usr/' "$work/files" | grep -vx '\./' | grep -vx '\./usr/' | grep -q .; then
    fail "files outside /usr: $(grep -v '^\./usr/' "$work/files" | tr '\n' ' ')"
fi

# Install into a root that holds only an empty dpkg database: the program runs against this
# machine's libraries (checked above), so the root needs no base system, and its dependencies
# are not installed there (--force-depends).
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" \
    >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
dpkg --root="$root" -s corvella-record 2>/dev/null | grep -q '^Status: install ok installed' ||
    fail "dpkg does not list the package as installed"
zcat "$root/usr/share/doc/corvella-record/changelog.Debian.gz" | grep -q '^corvella-record (' ||
    fail "the installed changelog is unreadable"

# Run the installed program offscreen, away from the user's session: its own home, runtime
# folder and session bus, and no audio service. A second after its window it loads its MPEG-4
# module, and says so if it cannot.
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
cat >"$work/run.sh" <<RUN
#!/usr/bin/env bash
"$root/usr/bin/CorvellaRecord" >"$work/app.log" 2>&1 &
pid=\$!
for _ in \$(seq 1 40); do
    sleep 0.25
    kill -0 \$pid 2>/dev/null || { wait \$pid; echo "ended early with \$?" >>"$work/app.log"; exit 1; }
done
kill -TERM \$pid
for _ in \$(seq 1 120); do
    kill -0 \$pid 2>/dev/null || break
    sleep 0.25
done
kill -0 \$pid 2>/dev/null && { kill -KILL \$pid; echo "did not end on SIGTERM" >>"$work/app.log"; exit 1; }
wait \$pid
RUN
chmod +x "$work/run.sh"
runner=()
command -v dbus-run-session >/dev/null && runner=(dbus-run-session --)
status=0
env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
    "${runner[@]}" "$work/run.sh" 2>"$work/bus.log" || status=$?
if [ "$status" -ne 0 ] || grep -qE 'is not installed|failed to load|Cannot load|could not be loaded|QQmlComponent|qrc:.*[Ee]rror' "$work/app.log"; then
    cat "$work/app.log" "$work/bus.log" >&2
    fail "the installed program did not start and end cleanly (status $status)"
fi
echo "check-package: $(basename "$deb") builds, installs and runs"
