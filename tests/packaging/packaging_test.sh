#!/usr/bin/env bash
# Installing and packaging, against the real tools.
#   packaging_test.sh install <build>  cmake --install into a fresh prefix;
#                                      the desktop entry, icons and metadata
#                                      are in place and pass their validators.
#   packaging_test.sh deb <build>      cpack -G DEB; the package's name,
#                                      version, dependencies and contents.
set -euo pipefail
mode="$1"
build="$2"
work="$(mktemp -d /tmp/ulvaro-packaging.XXXXXX)"
trap 'rm -rf "$work"' EXIT
id=com.ulvaro.app
sizes=(16 24 32 48 64 128 256)
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The files an installation holds, relative to its prefix.
expected_files() {
  echo bin/ulvaro
  echo lib/ulvaro/web-extensions/libulvaro-page.so
  echo "share/applications/$id.desktop"
  echo "share/metainfo/$id.metainfo.xml"
  for n in "${sizes[@]}"; do echo "share/icons/hicolor/${n}x$n/apps/$id.png"; done
}

check_install() {
  local prefix="$work/prefix"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install"; return; }
  diff <(expected_files | sort) <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) ||
    fail "installed files differ from the expected list"
  [ -x "$prefix/bin/ulvaro" ] || fail "bin/ulvaro is not executable"

  local entry="$prefix/share/applications/$id.desktop"
  local key want got
  while IFS='=' read -r key want; do
    got="$(sed -n "s/^$key=//p" "$entry")"
    [ "$got" = "$want" ] || fail "desktop entry $key is '$got', want '$want'"
  done <<'KEYS'
Type=Application
Name=Ulvaro
Comment=Ulvaro — AI-native terminal for modern developers
Exec=ulvaro
Icon=com.ulvaro.app
Terminal=false
Categories=System;TerminalEmulator;Development;
StartupWMClass=com.ulvaro.app
KEYS
  desktop-file-validate "$entry" || fail "desktop-file-validate"

  for n in "${sizes[@]}"; do
    file -b "$prefix/share/icons/hicolor/${n}x$n/apps/$id.png" |
      grep -q "^PNG image data, $n x $n, 8-bit/color RGBA" || fail "icon ${n}x$n is not a $n px RGBA PNG"
  done

  local meta="$prefix/share/metainfo/$id.metainfo.xml"
  appstreamcli validate --no-net "$meta" || fail "appstreamcli validate"
  for want in "<component type=\"desktop-application\">" "<id>$id</id>" "<name>Ulvaro</name>" \
    "<summary>AI-native terminal for modern developers</summary>" "<description>" \
    "<release version=\"0.1.0\"" "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "<content_rating type=\"oars-1.1\"/>"; do
    grep -qF "$want" "$meta" || fail "metainfo lacks $want"
  done
}

check_deb() {
  (cd "$build" && cpack -G DEB -B "$work/deb") >"$work/cpack.log" ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; return; }
  local deb="$work/deb/ulvaro_0.1.0_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || { fail "no $(basename "$deb") among: $(ls "$work/deb")"; return; }
  [ "$(dpkg-deb -f "$deb" Package)" = ulvaro ] || fail "Package is '$(dpkg-deb -f "$deb" Package)'"
  [ "$(dpkg-deb -f "$deb" Version)" = 0.1.0 ] || fail "Version is '$(dpkg-deb -f "$deb" Version)'"
  # The package names of Depends, without their version constraints.
  local depends
  depends=" $(dpkg-deb -f "$deb" Depends | sed 's/ *([^)]*)//g; s/[,|]/ /g') "
  for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libsecret-1-0; do
    [[ "$depends" == *" $lib "* ]] || fail "Depends lacks $lib:$depends"
  done
  # No maintainer scripts: the control archive holds only the control file
  # and the checksums.
  [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' ')" = \
    "control md5sums " ] || fail "control archive: $(dpkg-deb --ctrl-tarfile "$deb" | tar -t | tr '\n' ' ')"
  diff <(expected_files | sed 's|^|usr/|' | sort) \
    <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '/$' | sort) ||
    fail "packaged files differ from the expected list"
}

case "$mode" in
  install) check_install ;;
  deb) check_deb ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
exit "$failed"
