#!/usr/bin/env bash
# Installs every Debian package that building, running and testing CorvellaRecord needs.
# Safe to run again: packages that are already installed are skipped.
set -euo pipefail

packages=(
    # toolchain
    build-essential clang cmake ninja-build pkg-config git python3 clang-format-14 clang-tidy-14
    libclang-rt-14-dev
    # Qt 6
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
    qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-svg-dev libgl-dev
    qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick
    qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
    qml6-module-qt-labs-platform qml6-module-qt-labs-folderlistmodel qml6-module-qttest
    qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core
    # audio
    libpipewire-0.3-dev libspa-0.2-dev pipewire pipewire-bin wireplumber dbus
    libsndfile1-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libsoxr-dev
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev sox ffmpeg xvfb xauth imagemagick
    # desktop integration checks; the shell's tests drive the program as a screen reader does
    appstream desktop-file-utils python3-pyatspi at-spi2-core x11-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages are installed."
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
        sudo="sudo"
    else
        echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get update -qq || ! $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "setup: apt-get could not install: ${missing[*]}" >&2
    echo "setup: check the network connection to the Debian mirror and the package names." >&2
    exit 1
fi
echo "setup: done."
