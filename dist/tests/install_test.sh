#!/usr/bin/env bash
# Checks of the installed program, run by ctest (dist/CMakeLists.txt) as one test per CHECK:
#   install_test.sh CHECK BUILD_DIR DESTDIR VERSION
# "install" installs BUILD_DIR into DESTDIR with prefix /usr; the other checks look at what is
# there:
#   convert     the installed quellmoor-convert converts a picture like the built one, and
#               --version shows VERSION
#   desktop     desktop-file-validate passes; Exec and Icon name what is installed
#   appstream   appstreamcli validate --no-net passes; the newest release is VERSION; the
#               licence is MIT and no web address is named; the copyright file is installed
#   man         both man pages render with MANWIDTH=80 man --warnings without a warning
#   completion  bash completes --dither's values and options, with complete -p set up
#   in-step     every long option, and every value of a "a | b | c" list, that --help shows is
#               in the man page and offered by the completion
set -euo pipefail

check=$1
build=$2
dest=$3
version=$4
id=io.github.quellmoor.Quellmoor
usr=$dest/usr
convert=$usr/bin/quellmoor-convert
completion=$usr/share/bash-completion/completions/quellmoor-convert
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  command -v "$1" >/dev/null || fail "$1 is missing (scripts/install-deps installs it)"
}

# Bash with the installed completion loaded, answering what is offered for the words "$@":
# the last word is the one being completed.
complete_words() {
  COMPLETION=$completion PATH="$usr/bin:$PATH" bash -c '
    source "$COMPLETION"
    complete -p quellmoor-convert >/dev/null || exit 3
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _quellmoor_convert
    printf "%s\n" "${COMPREPLY[@]}"' bash "$@"
}

# The rendered man page, one line per paragraph line, hyphens as typed.
rendered_man() {
  MANWIDTH=200 man -E ascii -l "$usr/share/man/man1/$1.1.gz" 2>/dev/null
}

case $check in
  install)
    rm -rf "$dest"
    DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
    for file in bin/quellmoor bin/quellmoor-convert \
      "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
      share/man/man1/quellmoor.1.gz share/man/man1/quellmoor-convert.1.gz \
      share/bash-completion/completions/quellmoor-convert share/doc/quellmoor/changelog.gz; do
      [ -f "$usr/$file" ] || fail "$file was not installed"
    done
    for size in 16 32 48 64 128 256; do
      icon=$usr/share/icons/hicolor/${size}x${size}/apps/$id.png
      [ -f "$icon" ] || fail "no ${size}x${size} icon"
      # PNG width and height are the big-endian words at bytes 16 and 20.
      [ "$(od --endian=big -An -tu4 -j16 -N8 "$icon" | xargs)" = "$size $size" ] ||
        fail "the ${size}x${size} icon has another size"
    done
    ;;
  convert)
    [ "$("$convert" --version)" = "quellmoor-convert $version" ] ||
      fail "--version says '$("$convert" --version)', not $version"
    picture=$(dirname "$0")/../../app/tests/data/red-blue-halves.jpg
    "$convert" -q -o "$scratch/installed.prg" "$picture"
    "$build/cli/quellmoor-convert" -q -o "$scratch/built.prg" "$picture"
    [ "$(stat -c %s "$scratch/installed.prg")" = 16641 ] || fail "the .prg is not 16,641 bytes"
    cmp "$scratch/installed.prg" "$scratch/built.prg" || fail "installed and built programs differ"
    ;;
  desktop)
    need desktop-file-validate
    entry=$usr/share/applications/$id.desktop
    desktop-file-validate "$entry" || fail "desktop-file-validate"
    grep -qx 'Exec=quellmoor %f' "$entry" || fail "Exec is not 'quellmoor %f'"
    grep -qx "Icon=$id" "$entry" || fail "Icon is not $id"
    ;;
  appstream)
    need appstreamcli
    metainfo=$usr/share/metainfo/$id.metainfo.xml
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
    grep -qx '  <project_license>MIT</project_license>' "$metainfo" || fail "project_license is not MIT"
    # No web address: the project has none to give.
    ! grep -n 'https\?://' "$metainfo" || fail "the metainfo names a web address"
    copyright=$usr/share/doc/quellmoor/copyright
    [ -f "$copyright" ] || fail "no $copyright"
    cmp "$copyright" "$(dirname "$0")/../copyright" || fail "the installed copyright file differs"
    newest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
    [ "$newest" = "$version" ] || fail "the newest AppStream release is $newest, not $version"
    changelog=$(zcat "$usr/share/doc/quellmoor/changelog.gz" | head -1)
    [[ $changelog == "quellmoor ($version) "* ]] || fail "changelog starts with '$changelog'"
    ;;
  man)
    need man
    for page in quellmoor quellmoor-convert; do
      out=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
      [ -z "$out" ] || fail "$page(1) renders with warnings: $out"
      rendered_man "$page" | grep -q '^EXIT STATUS' || fail "$page(1) has no EXIT STATUS"
    done
    rendered_man quellmoor-convert | grep -q '^EXAMPLES' || fail "quellmoor-convert(1) has no EXAMPLES"
    ;;
  completion)
    need bash
    offered=$(complete_words quellmoor-convert --dither '')
    for dither in none floyd-steinberg jarvis stucki; do
      grep -qx "$dither" <<<"$offered" || fail "--dither offers no $dither: $offered"
    done
    [ "$(complete_words quellmoor-convert --dither=ja)" = jarvis ] || fail "--dither=ja"
    [ "$(complete_words quellmoor-convert -d st)" = stucki ] || fail "-d st"
    [ "$(complete_words quellmoor-convert --output-d)" = --output-dir ] || fail "--output-d"
    touch "$scratch/picture one.png"
    [ "$(cd "$scratch" && complete_words quellmoor-convert pic)" = "picture one.png" ] ||
      fail "INPUT does not complete file names"
    ;;
  in-step)
    need man
    help=$("$convert" --help)
    manual=$(rendered_man quellmoor-convert)
    # The roff's tagged paragraphs, fonts dropped: the tag of each ".TP" on one line.
    tags=$(zcat "$usr/share/man/man1/quellmoor-convert.1.gz" |
      sed -E 's/\\f[BIRP]//g; s/\\-/-/g' | awk 'tagged { print; tagged = 0 } /^\.TP/ { tagged = 1 }')
    options=$(complete_words quellmoor-convert --)
    # Option lines: "  -d, --dither METHOD   ..." or "      --preview FILE    ...".
    longs=$(sed -nE 's/^ +(-[[:alnum:]], +)?(--[[:alnum:]][[:alnum:]-]*).*/\2/p' <<<"$help")
    [ -n "$longs" ] || fail "no options found in --help"
    for long in $longs; do
      # An entry of its own: the option and its VALUE alone as the tag, its text below. (help2man
      # runs the text into the tag when --help leaves one space between them.)
      grep -qE -- "^(-[[:alnum:]], )?$long([ =][A-Z][A-Z0-9_]*)?$" <<<"$tags" ||
        fail "$long is in --help but not an entry of quellmoor-convert(1) (two spaces before its text?)"
      grep -qx -- "$long" <<<"$options" || fail "$long is in --help but not completed"
    done
    # Value lists: "  -d, --dither METHOD   none | floyd-steinberg | jarvis | stucki  ...", or
    # such a list opening a line of the option's text below it.
    sed -nE 's/^ +(-[[:alnum:]], +)?(--[[:alnum:]-]+)[ =][A-Z]+( +|$)/\2\n/; s/^ {10,}//; p' \
      <<<"$help" | awk '/^--/ { long = $1; next } long != "" && /^[^ ]+( \| [^ ]+)+/ {
        print long, $0; long = "" }' |
      sed -E 's/^([^ ]+) ([^ ]+( \| [^ ]+)+).*/\1 \2/' | while read -r long list; do
      values=$(tr -d '|' <<<"$list")
      offered=$(complete_words quellmoor-convert "$long" '')
      for value in $values; do
        grep -qx -- "$value" <<<"$offered" || fail "$long $value is in --help but not completed"
        grep -qwF -- "$value" <<<"$manual" || fail "$long $value is not in quellmoor-convert(1)"
      done
    done
    for long in --dither --scheme --format; do
      [ -n "$(complete_words quellmoor-convert "$long" '')" ] || fail "no values offered for $long"
    done
    ;;
  *)
    fail "unknown check '$check'"
    ;;
esac
