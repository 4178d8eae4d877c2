#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a user and a desktop
# get from it.
#
#   install_test.sh BUILD_DIR SOURCE_DIR files|cache
#
# files: every file is in place; the manual pages render without a warning and
#        name every setting the programs read; the desktop entry validates and
#        its MIME types are known; the MIME package is well formed, and the
#        database built from it tells each fax format by its extension and by
#        its signature alone; a fax file opened as a desktop opens it starts
#        the installed viewer on it, and the installed programs give what the
#        build's programs give; the installed viewer opens its window through
#        the window module of the prefix, and loads neither it nor SDL
#        headless.
# cache: the installed viewer keeps its font cache under XDG_CACHE_HOME (or
#        ~/.cache) by the cache file's rules, and writes nothing beside itself.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
part=$3

for tool in cmake man xmllint desktop-file-validate update-desktop-database \
  update-mime-database gio cmp od; do
  command -v "$tool" >/dev/null ||
    { echo "install test: $tool is missing (tools/install-deps test)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The prefix's share/ is the data home of the install, so that the MIME
# database's tool does not warn that it lies outside the search path. A tool
# that complains about an installed file fails the test.
if ! XDG_DATA_HOME=$prefix/share cmake --install "$build" --prefix "$prefix" \
  >"$work/install.out" 2>"$work/install.err"; then
  cat "$work/install.out" "$work/install.err" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
if [ -s "$work/install.err" ]; then fail "the install printed: $(cat "$work/install.err")"; fi

# Runs a program in a directory of its own, headless, with a home (that
# exists, as a user's does) and a cache directory (that does not yet) of the
# test's own.
mkdir -p "$work/home"
run_program() {
  local directory=$1
  shift
  mkdir -p "$directory"
  (cd "$directory" && env HOME="$work/home" XDG_CACHE_HOME="$work/cache" QOB_VIDEO=headless "$@")
}

check_files() {
  local file
  for file in bin/qob bin/qobconv lib/qob/qob-sdl.so share/man/man1/qob.1 share/man/man1/qobconv.1 \
    share/applications/qob.desktop share/mime/packages/qob.xml \
    share/icons/hicolor/scalable/apps/qob.svg; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
  done
  [ -x "$prefix/bin/qob" ] && [ -x "$prefix/bin/qobconv" ] || fail "the programs are not executable"

  # Each PNG icon is as large as the directory it lies in says.
  local size width height
  for size in 32 64 128 256; do
    file=$prefix/share/icons/hicolor/${size}x${size}/apps/qob.png
    if [ ! -f "$file" ]; then
      fail "not installed: icon of ${size}x${size}"
      continue
    fi
    read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$file")
    [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
      fail "the ${size}x${size} icon is ${width}x${height}"
  done
  xmllint --noout "$prefix/share/icons/hicolor/scalable/apps/qob.svg" ||
    fail "the SVG icon is not well formed"
}

check_manual_pages() {
  local page locale
  for page in qob qobconv; do
    # The terminal's encoding changes which glyphs troff looks for.
    for locale in C C.UTF-8; do
      if ! LC_ALL=$locale MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" \
        >"$work/$page.txt" 2>"$work/$page.err"; then
        fail "man -l $page.1 failed"
      fi
      if [ -s "$work/$page.err" ]; then
        fail "man -l $page.1 ($locale) warns: $(cat "$work/$page.err")"
      fi
      grep -q '^SYNOPSIS' "$work/$page.txt" || fail "$page.1 ($locale) renders no SYNOPSIS"
    done
  done
  # A setting the programs read that the viewer's page does not tell of is a
  # page that has fallen behind the code.
  local name
  for name in $(grep -rhoE '"QOB_[A-Z_]+"' "$source/src" | tr -d '"' | sort -u); do
    [ "$name" = QOB_DRIVE_ ] && name=QOB_DRIVE_A
    grep -q "$name" "$prefix/share/man/man1/qob.1" || fail "qob.1 does not tell of $name"
  done
}

# Runs a command as a desktop session of a user who installed into the prefix:
# the prefix's programs on PATH, its share/ as the user's data, the system's
# beside it, and no settings of the user's own.
as_desktop() {
  env PATH="$prefix/bin:$PATH" XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS=/usr/share \
    XDG_CONFIG_HOME="$work/config" "$@"
}

# The type that the MIME database of the prefix (beside the system's) gives a
# file.
content_type() {
  as_desktop gio info -a standard::content-type "$1" 2>/dev/null |
    sed -n 's/^ *standard::content-type: //p'
}

check_desktop_entry() {
  local entry=$prefix/share/applications/qob.desktop
  desktop-file-validate "$entry" >"$work/validate.out" 2>&1 ||
    fail "desktop-file-validate rejects qob.desktop"
  if [ -s "$work/validate.out" ]; then fail "desktop-file-validate: $(cat "$work/validate.out")"; fi
  grep -qx 'Icon=qob' "$entry" || fail "qob.desktop does not show the installed icon"
  # Every type the entry opens is one the MIME database knows (ours from the
  # installed package, TIFF and raw Group 3 from the system's), and GIO, which
  # file managers ask, offers QOB for each.
  local types type offered
  types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' ')
  [ -n "$types" ] || fail "qob.desktop opens no MIME type"
  for type in $types; do
    [ -f "$prefix/share/mime/$type.xml" ] || [ -f "/usr/share/mime/$type.xml" ] ||
      fail "qob.desktop opens $type, which no MIME database knows"
    # Read whole: grep -q would end the pipe before gio has written it all.
    offered=$(as_desktop gio mime "$type" 2>/dev/null || true)
    [[ "$offered" == *qob.desktop* ]] || fail "GIO does not offer qob.desktop for $type"
  done
  for type in image/x-starfax image/x-fff-fax image/x-letsbeatfax image/tiff image/g3fax; do
    [[ " $types " == *" $type "* ]] || fail "qob.desktop does not open $type"
  done

  # A fax file opened as a file manager opens it starts the installed viewer on
  # it: its first screen is the one the build's viewer shows.
  mkdir -p "$work/desktop"
  cp "$source/samples/letter.fax" "$work/desktop/letter.fax"
  local shot=$work/desktop/opened.png
  (cd "$work/desktop" && as_desktop env HOME="$work/home" XDG_CACHE_HOME="$work/cache" \
    QOB_VIDEO=headless QOB_KEYS="shot:$shot f10" gio open "$work/desktop/letter.fax" \
    >/dev/null 2>&1) || fail "gio open fails on a fax file"
  # gio open returns once the viewer is started; the shot is whole when it
  # ends with its IEND chunk.
  local waited=0
  until [ "$(tail -c 8 "$shot" 2>/dev/null | head -c 4)" = IEND ] || [ "$waited" -ge 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ -f "$shot" ] || fail "gio open did not start qob on letter.fax"
  run_program "$work/desktop" env QOB_KEYS="shot:$work/desktop/built.png f10" \
    "$build/qob" "$source/samples/letter.fax" >/dev/null || fail "the build's qob exits with status $?"
  cmp -s "$shot" "$work/desktop/built.png" ||
    fail "qob opened from the desktop shows another screen than the build's qob"
}

check_mime_types() {
  xmllint --noout "$prefix/share/mime/packages/qob.xml" || fail "qob.xml is not well formed"
  local files=$work/typed
  mkdir -p "$files"
  # name, content, type: each sample by its extension (in either case) and by
  # its signature alone; a text file that starts as a STARFAX header does is
  # still text.
  local cases=(
    "letter.fax samples/letter.fax image/x-starfax"
    "LETTER.FAX samples/letter.fax image/x-starfax"
    "starfax samples/letter.fax image/x-starfax"
    "letter.fff samples/letter.fff image/x-fff-fax"
    "fff samples/letter.fff image/x-fff-fax"
    "letter.BTF samples/letter.btf image/x-letsbeatfax"
    "btf samples/letter.btf image/x-letsbeatfax"
    "notes text text/plain"
  )
  printf 'SF to Tokyo, 3 pages\n' >"$work/text"
  local entry name content expected got
  for entry in "${cases[@]}"; do
    read -r name content expected <<<"$entry"
    if [ "$content" = text ]; then
      cp "$work/text" "$files/$name"
    else
      cp "$source/$content" "$files/$name"
    fi
    got=$(content_type "$files/$name")
    [ "$got" = "$expected" ] || fail "$name ($content) is typed '$got', not $expected"
  done
}

check_installed_converter() {
  local samples=$source/samples
  # The converter from the prefix writes what the build's converter writes.
  mkdir -p "$work/convert"
  run_program "$work/convert" "$prefix/bin/qobconv" "$samples/letter.fax" /OUT:installed \
    >"$work/convert/installed.txt" || fail "the installed qobconv exits with status $?"
  run_program "$work/convert" "$build/qobconv" "$samples/letter.fax" /OUT:built \
    >"$work/convert/built.txt" || fail "the build's qobconv exits with status $?"
  cmp -s "$work/convert/installed.txt" "$work/convert/built.txt" ||
    fail "the installed qobconv reports other pages than the build's"
  [ -s "$work/convert/installed-001.pbm" ] || fail "the installed qobconv wrote no page"
  cmp -s "$work/convert/installed-001.pbm" "$work/convert/built-001.pbm" ||
    fail "the installed qobconv writes another page than the build's"
}

# The libraries whose start-up code a run of the installed viewer ran, from
# the dynamic loader's log: one path a line.
loaded_libraries() {
  local log=$work/loader
  rm -rf "$log"
  mkdir -p "$log"
  run_program "$work/window" env LD_DEBUG=libs LD_DEBUG_OUTPUT="$log/ld" "$@" >/dev/null \
    2>"$work/window.err" || echo "status $?" >"$work/window.status"
  cat "$log"/ld.* 2>/dev/null | sed -n 's/.*calling init: //p'
}

check_window_module() {
  local sample=$source/samples/letter.fax module=$prefix/lib/qob/qob-sdl.so libraries
  # SDL reaches the session bus through libdbus, whose buffer lives as long
  # as the process.
  local lsan=LSAN_OPTIONS=suppressions=$source/tests/window/lsan.supp
  libraries=$(loaded_libraries env QOB_KEYS=f10 "$prefix/bin/qob" "$sample")
  if grep -q -e qob-sdl -e libSDL2 <<<"$libraries"; then
    fail "the installed qob loads the window module or SDL headless"
  fi
  # Without a display the module is loaded from the prefix, every symbol
  # bound against the installed viewer, and SDL finds no screen.
  rm -f "$work/window.status"
  libraries=$(loaded_libraries env -u DISPLAY -u WAYLAND_DISPLAY QOB_VIDEO=window "$lsan" \
    "$prefix/bin/qob" "$sample")
  grep -qx "$module" <<<"$libraries" || fail "the installed qob does not load $module"
  grep -q libSDL2 <<<"$libraries" || fail "the installed window module does not bring SDL"
  if grep -q "$build/" <<<"$libraries"; then fail "the installed qob loads from the build tree"; fi
  grep -q 'cannot open a window (QOB_VIDEO=window): no display' "$work/window.err" &&
    [ "$(cat "$work/window.status" 2>/dev/null)" = "status 2" ] ||
    fail "the installed qob without a display: $(cat "$work/window.err")"
  # On an X server of its own the installed viewer shows its window, and its
  # screen is the build's.
  if command -v xvfb-run >/dev/null; then
    local shot=$work/window/window.png
    run_program "$work/window" xvfb-run -a -s "-screen 0 1024x768x24" env QOB_VIDEO=window \
      QOB_KEYS="shot:$shot f10" "$lsan" "$prefix/bin/qob" "$sample" >/dev/null 2>&1 ||
      fail "the installed qob in a window exits with status $?"
    run_program "$work/window" env QOB_KEYS="shot:$work/window/built.png f10" "$build/qob" \
      "$sample" >/dev/null || fail "the build's qob exits with status $?"
    cmp -s "$shot" "$work/window/built.png" ||
      fail "the installed qob in a window shows another screen than the build's qob"
  else
    echo "install test: xvfb-run is missing, the installed window is not opened" >&2
  fi
}

# The cache file as the viewer leaves it: its size, or "none".
cache_size() {
  if [ -f "$1" ]; then stat -c %s "$1"; else echo none; fi
}

check_font_cache() {
  local sample=$source/samples/letter.fax
  local cache=$work/cache/qob/QOBANKCG.FNT
  # Started by its full path with XDG_CACHE_HOME set: the cache goes there,
  # its directories made as needed.
  run_program "$work/run1" env QOB_KEYS=f10 "$prefix/bin/qob" "$sample" >/dev/null ||
    fail "qob exits with status $?"
  [ "$(cache_size "$cache")" = 4096 ] ||
    fail "with XDG_CACHE_HOME, the cache is $(cache_size "$cache") bytes, not 4096 at $cache"
  # A short cache is written again there, as beside a program of the build.
  truncate -s 4095 "$cache" 2>/dev/null || true
  run_program "$work/run2" env QOB_KEYS=f10 "$prefix/bin/qob" "$sample" >/dev/null ||
    fail "qob exits with status $?"
  [ "$(cache_size "$cache")" = 4096 ] || fail "a short cache is left $(cache_size "$cache") bytes"

  # Found on PATH, without XDG_CACHE_HOME: the cache goes into ~/.cache/qob.
  local home_cache=$work/home/.cache/qob/QOBANKCG.FNT
  run_program "$work/run3" env -u XDG_CACHE_HOME PATH="$prefix/bin:$PATH" QOB_KEYS=f10 \
    qob "$sample" >/dev/null || fail "qob on PATH exits with status $?"
  [ "$(cache_size "$home_cache")" = 4096 ] ||
    fail "without XDG_CACHE_HOME, the cache is $(cache_size "$home_cache") bytes at $home_cache"

  # Nothing beside the program, nor in the directories it ran in.
  local beside
  beside=$(find "$prefix/bin" -mindepth 1 ! -name qob ! -name qobconv)
  [ -z "$beside" ] || fail "the installed qob wrote beside itself: $beside"
  local left
  left=$(find "$work/run1" "$work/run2" "$work/run3" -mindepth 1)
  [ -z "$left" ] || fail "qob wrote into the directory it ran in: $left"
}

case "$part" in
  files)
    check_files
    check_manual_pages
    check_desktop_entry
    check_mime_types
    check_installed_converter
    check_window_module
    ;;
  cache)
    check_font_cache
    ;;
  *)
    echo "install test: unknown part '$part' (files, cache)" >&2
    exit 1
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "install test ($part): $failures failed" >&2
  exit 1
fi
echo "install test ($part): passed"
