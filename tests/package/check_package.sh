#!/usr/bin/env bash
# Builds the Debian package from a build tree with every program built and checks what it holds: the
# programs, the .desktop files with their icons, the dependencies, and that the packaged programs start.
# Usage: check_package.sh BUILD_DIR          (exit 77 = skipped: no dpkg-deb here)
set -euo pipefail
build=$1
command -v dpkg-deb >/dev/null || { echo "dpkg-deb missing: skipped"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack"; }
deb=$(ls "$out"/*.deb)
echo "package: $(basename "$deb")"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in usr/bin/ringcenter usr/bin/boardloader usr/bin/ringsim usr/bin/boardsim \
            usr/share/applications/ringcenter.desktop usr/share/applications/boardloader.desktop \
            usr/share/icons/hicolor/scalable/apps/ringcenter.svg \
            usr/share/icons/hicolor/scalable/apps/boardloader.svg; do
  grep -qx "\./$file" <<<"$contents" || fail "$file is not in the package"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for dep in libqt6widgets6 libqt6network6 libqt6sql6 libqt6sql6-sqlite libtelnet2 qt6-translations-l10n; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep"
done

root="$out/root"
dpkg-deb -x "$deb" "$root"
for program in ringcenter boardloader; do
  desktop="$root/usr/share/applications/$program.desktop"
  grep -qx "Exec=$program" "$desktop" || fail "$program.desktop does not start $program"
  grep -qx "Icon=$program" "$desktop" || fail "$program.desktop has not the icon $program"
  grep -qx "Type=Application" "$desktop" || fail "$program.desktop is not an application"
done

# The packaged programs start (offscreen, in a private home).
export QT_QPA_PLATFORM=offscreen HOME="$out/home" XDG_RUNTIME_DIR="$out/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$root/usr/bin/ringcenter" --help | grep -q -- "--data DIR" || fail "ringcenter --help"
"$root/usr/bin/ringsim" --help >/dev/null || fail "ringsim --help"
"$root/usr/bin/boardsim" --help >/dev/null || fail "boardsim --help"
usage=$("$root/usr/bin/boardloader" --cli --help 2>&1 || true) # the usage, whatever the exit status
grep -q -- "--cli" <<<"$usage" || fail "boardloader --cli --help"
echo "1 passed, 0 failed"
