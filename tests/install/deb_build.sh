#!/bin/bash
# Builds the Debian package with CPack, as `make deb` does, into OUT_DIR, and checks its
# name, its control fields (run-time dependencies computed by dpkg-shlibdeps plus the Qt
# plugins they cannot see), its conffiles and its files' places, owners and modes.
# Usage: deb_build.sh BUILD_DIR OUT_DIR VERSION
set -euo pipefail
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"
need cpack dpkg-deb dpkg-shlibdeps file readelf apt-get

build=$1
out=$2
version=$3

rm -rf "$out"
mkdir -p "$out"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    fail "cpack -G DEB failed"
fi
cat "$out/cpack.log"

deb=$out/zelvo_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls -l "$out" >&2; fail "${deb##*/} was not made"; }
dpkg-deb --info "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zelvo ] || record_failure "Package is not zelvo"
[ "$(field Version)" = "$version" ] || record_failure "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || record_failure "Architecture is not the machine's"
for name in Maintainer Section Priority Description; do
    [ -n "$(field "$name")" ] || record_failure "no $name field"
done
[[ "$(field Maintainer)" == *" <"*@*">" ]] || record_failure "Maintainer is not 'Name <address>': $(field Maintainer)"

# The Depends field as a list of package names, without versions or alternatives.
depends=$(field Depends | tr ',|' '\n' | sed 's/(.*//; s/^ *//; s/ *$//' | sort -u)
echo "Depends, by name:" "${depends//$'\n'/ }"
# Found by dpkg-shlibdeps in the binaries, so they prove it ran:
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6; do
    grep -qx "$package" <<<"$depends" || record_failure "Depends lacks $package: dpkg-shlibdeps did not run or found too little"
done
# Loaded by Qt at run time, where dpkg-shlibdeps cannot see them:
for package in qt6-qpa-plugins fonts-dejavu-core; do
    grep -qx "$package" <<<"$depends" || record_failure "Depends lacks $package"
done
[[ "$(field Depends)" == *"(>= "* ]] || record_failure "Depends has no versions: not computed by dpkg-shlibdeps"

# Every dependency names a real package and is met here, where the build's libraries
# are installed: apt's dry run installs the package without a complaint.
if ! simulation=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1); then
    record_failure "apt-get cannot install the package:"$'\n'"$simulation"
fi

mkdir "$out/control"
dpkg-deb --control "$deb" "$out/control"
[ "$(cat "$out/control/conffiles" 2>/dev/null)" = $'/etc/sway/config.d/60-zelvo.conf\n/etc/xdg/autostart/zelvo.desktop' ] \
    || record_failure "conffiles does not list exactly sway's drop-in and the autostart entry"
[ -f "$out/control/md5sums" ] || record_failure "no md5sums"

# Paths, owners and modes as dpkg-deb lists them ("-rw-r--r-- root/root 123 date ./path").
listing=$out/contents.txt
dpkg-deb --contents "$deb" >"$listing"
for path in ./usr/bin/zelvo ./usr/bin/zelvo-send ./usr/share/applications/zelvo.desktop \
    ./etc/xdg/autostart/zelvo.desktop ./usr/share/icons/hicolor/256x256/apps/zelvo.png \
    ./usr/share/icons/hicolor/16x16/apps/zelvo.png ./usr/share/man/man1/zelvo.1.gz \
    ./usr/share/man/man1/zelvo-send.1.gz ./usr/share/doc/zelvo/copyright \
    ./usr/share/doc/zelvo/changelog.gz ./usr/bin/zelvo-session ./usr/lib/systemd/user/zelvo.service \
    ./etc/sway/config.d/60-zelvo.conf ./usr/share/man/man1/zelvo-session.1.gz; do
    awk -v p="$path" '$6 == p { found = 1 } END { exit !found }' "$listing" || record_failure "the package lacks $path"
done
awk '$2 != "root/root" { print "not owned by root: " $6 }
     $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "directory mode " $1 ": " $6 }
     $1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print "program mode " $1 ": " $6 }
     $1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print "file mode " $1 ": " $6 }
     $1 !~ /^[-d]/ { print "neither file nor directory: " $6 }' "$listing" >"$out/bad-modes.txt"
while IFS= read -r line; do record_failure "$line"; done <"$out/bad-modes.txt"

mkdir "$out/root"
dpkg-deb --extract "$deb" "$out/root"
for program in zelvo zelvo-send; do
    description=$(file -b "$out/root/usr/bin/$program")
    [[ "$description" == *ELF* && "$description" == *", stripped"* ]] \
        || record_failure "usr/bin/$program is not a stripped ELF binary: $description"
    # An absolute run path (into the build tree, say) would load libraries from where
    # the package was built, or find none; $ORIGIN-relative ones move with the programs.
    runpaths=$(readelf -d "$out/root/usr/bin/$program" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
    # shellcheck disable=SC2016 # a literal $ORIGIN
    outside=$(tr ':' '\n' <<<"$runpaths" | grep -vE '^$|^\$ORIGIN(/|$)' || true)
    [ -z "$outside" ] || record_failure "usr/bin/$program looks for libraries outside the package: ${outside//$'\n'/ }"
done

finish
