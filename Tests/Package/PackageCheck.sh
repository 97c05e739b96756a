#!/bin/bash
# The installable package, end to end: built with cpack from the finished build folder, its control fields and
# contents listed and checked, lintian's verdict (no errors) when lintian is installed, then unpacked with dpkg -x
# into a temporary folder and run from there: cubemap-export's version and an export, and the editor started twice
# through its launcher on the headless desktop in a per-user run folder of its own.
#   PackageCheck.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Build.
(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(find "$work/out" -maxdepth 1 -name "kelvo-cubemap-builder_*.deb" | head -n 1)"
[ -n "$deb" ] || fail "no package written"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Control fields.
[ "$(dpkg-deb -f "$deb" Package)" = kelvo-cubemap-builder ] || fail "wrong package name"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libgl1-mesa-dri libegl-mesa0 fonts-umeplus fonts-mplus libsdl2-2.0-0 libgtk-3-0; do
	grep -q "\b$needed\b" <<< "$depends" || fail "Depends lacks $needed: $depends"
done

# Contents: what must be there, and nothing a run leaves behind or anything outside /usr.
dpkg-deb -c "$deb" | awk '{print $6}' > "$work/contents"
for path in ./usr/bin/cubemap-export ./usr/bin/cubemap-builder ./usr/lib/kelvo/CubeMapBuilder \
	./usr/share/kelvo/engine/KelvoVersion ./usr/share/kelvo/engine/splash.png \
	./usr/share/kelvo/engine/assets/engine_textures.kva ./usr/share/kelvo/engine/shaders/gl/Sprite.vs \
	./usr/share/kelvo/engine/fonts/umeplus-p-gothic.ttf ./usr/share/kelvo/engine/dll/SoundTouch/SoundTouch.dll \
	./usr/lib/kelvo/7-zip32.dll ./usr/share/kelvo/engine/dll/7-zip32/7-zip32.dll \
	./usr/share/applications/kelvo-cubemap-builder.desktop ./usr/share/man/man1/cubemap-export.1.gz \
	./usr/share/icons/hicolor/48x48/apps/kelvo-cubemap-builder.png ./usr/share/icons/hicolor/256x256/apps/kelvo-cubemap-builder.png \
	./usr/share/man/man1/cubemap-builder.1.gz ./usr/share/doc/kelvo-cubemap-builder/copyright \
	./usr/share/doc/kelvo-cubemap-builder/changelog.gz; do
	grep -qx "$path" "$work/contents" || fail "missing $path"
done
if grep -E 'config\.ini|_log|\.html$' "$work/contents"; then fail "run leftovers in the package"; fi
if grep -v '^\./usr/\|^\./$' "$work/contents"; then fail "files outside /usr"; fi
echo "contents: $(wc -l < "$work/contents") entries checked"

# lintian: no errors (warnings are listed).
if command -v lintian > /dev/null; then
	lintian --allow-root "$deb" > "$work/lintian" 2>&1 || true
	sed 's/^/lintian: /' "$work/lintian"
	if grep -q '^E:' "$work/lintian"; then fail "lintian reports errors"; fi
fi

# The manual page names every option the program's help names.
for option in $("$build/run/cubemap-export" --help | grep -o -- '--[a-z-]*' | sort -u); do
	grep -q -- "$(sed 's/-/\\\\-/g' <<< "$option")" "$source/packaging/cubemap-export.1" || fail "the manual page lacks $option"
done

# Unpacked and run from where it lies.
root="$work/root"
dpkg -x "$deb" "$root"
version="$("$root/usr/bin/cubemap-export" --version)"
[[ "$version" == "cubemap-export "* ]] || fail "cubemap-export --version printed '$version'"
faces=()
for i in 0 1 2 3 4 5; do
	convert -size 48x40 "xc:rgb($((40 * i)),$((200 - 30 * i)),90)" "$work/face$i.png"
	faces+=("$work/face$i.png")
done
"$root/usr/bin/cubemap-export" --quiet --size 32 -o "$work/sky.dds" "${faces[@]}"
# 128-byte header, then six faces of 8 x 8 blocks of 8 bytes.
[ "$(stat -c %s "$work/sky.dds")" -eq $((128 + 6 * 64 * 8)) ] || fail "the export has the wrong size"
[ "$(head -c 4 "$work/sky.dds")" = "DDS " ] || fail "the export is no DDS file"
echo "unpacked: $version; an export of six faces at 32 is $(stat -c %s "$work/sky.dds") bytes"

# The editor through its launcher, twice: the first start makes the user's run folder, the second keeps its
# configuration. Escape ends each run.
printf '30 key 0x1B\n' > "$work/script.txt"
for start in first second; do
	status=0
	env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/data" KELVO_PLATFORM=headless \
		SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 KELVO_HEADLESS_SCRIPT="$work/script.txt" \
		timeout 180 "$root/usr/bin/cubemap-builder" > "$work/editor.out" 2>&1 || status=$?
	[ "$status" -eq 0 ] || { cat "$work/editor.out" >&2; fail "the $start start ended with status $status"; }
	run="$work/data/kelvo"
	[ -f "$run/engine/config.ini" ] && [ ! -L "$run/engine/config.ini" ] || fail "no configuration of the user's own after the $start start"
	[ "$(readlink "$run/engine/shaders")" = "$root/usr/share/kelvo/engine/shaders" ] || fail "engine/shaders is not linked to the installed data"
	[ -f "$run/CubeMapBuilder_log.html" ] || fail "no log in the user's run folder after the $start start"
	if [ "$start" = first ]; then echo "; a line the user added" >> "$run/engine/config.ini"; fi
done
grep -q "a line the user added" "$run/engine/config.ini" || fail "the second start lost the user's configuration"
echo "launcher: two starts in $run, configuration kept"
echo "PASS"
