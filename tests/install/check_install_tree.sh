#!/usr/bin/env bash
# `cmake --install` gives a tree a desktop can use: both programs, the menu
# entry (valid, opening a file with %f), the icon in every size, the manual
# pages and both shell completions.
set -euo pipefail
build=$1 gui=$2
root=$(mktemp -d); trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/usr" >/dev/null
fail=0
expect() { [ -e "$root/usr/$1" ] || { echo "missing: $1"; fail=1; }; }
expect bin/korvane-cli
expect share/man/man1/korvane-cli.1.gz
expect share/bash-completion/completions/korvane-cli
expect share/zsh/vendor-completions/_korvane-cli
expect share/doc/korvane/copyright
if [ "$gui" = ON ]; then
    expect bin/korvane
    expect share/man/man1/korvane.1.gz
    expect share/applications/korvane.desktop
    expect share/icons/hicolor/scalable/apps/korvane.svg
    for s in 16 32 48 64 128 256; do expect share/icons/hicolor/${s}x${s}/apps/korvane.png; done
    desktop=$root/usr/share/applications/korvane.desktop
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || fail=1
    fi
    grep -q '^Exec=korvane %f$' "$desktop" || { echo "desktop entry: Exec must open %f"; fail=1; }
    grep -q '^MimeType=.*application/x-gba-rom;' "$desktop" || { echo "desktop entry: no GBA ROM type"; fail=1; }
fi
"$root/usr/bin/korvane-cli" --version | grep -q '^korvane-cli [0-9]' || { echo "installed korvane-cli has no --version"; fail=1; }
# Read whole first: grep -q would stop zcat mid-write, which pipefail counts as a failure.
manual=$(zcat "$root/usr/share/man/man1/korvane-cli.1.gz")
grep -q '^\.TH KORVANE-CLI 1' <<<"$manual" || { echo "manual page is not a man page"; fail=1; }
exit $fail
