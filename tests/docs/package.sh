#!/usr/bin/env bash
# The Debian package that `cpack -G DEB` makes from the build: named and
# versioned as the build, holding exactly the files that `cmake --install`
# puts under a prefix, there under /usr (both programs, their compressed
# manual pages, the README and docs/, the licence, Debian's copyright file
# and changelog), its programs run, and lintian, where given, reports no
# error and no warning.
#   package.sh <cpack> <cmake> <build dir> [lintian]   (RTRL_VERSION: the version)
set -u
cpack=${1:?usage: package.sh cpack cmake build-dir}
cmake=${2:?}
build=${3:?}
lintian=${4:-}
version=${RTRL_VERSION:?the version of the build}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$cpack" -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/log" 2>&1 ||
  { echo "FAIL: cpack: $(cat "$out/log")"; exit 1; }
debs=("$out"/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { echo "FAIL: not one package: ${debs[*]}"; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture 2>/dev/null || echo amd64)
[[ $(basename "$deb") == "rtrl-adder_${version}_$arch.deb" ]] || fail "package file $(basename "$deb")"
[[ $(dpkg-deb -f "$deb" Package) == rtrl-adder ]] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version: $(dpkg-deb -f "$deb" Version)"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer"

# The files, without the directories, against those of an install.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$out/files"
"$cmake" --install "$build" --prefix "$out/prefix" >/dev/null 2>&1 || fail "cmake --install"
(cd "$out/prefix" && find . -type f | sed 's|^\./|./usr/|' | sort) >"$out/installed"
diff "$out/installed" "$out/files" >"$out/diff" ||
  fail "the package and an install differ (< install, > package): $(cat "$out/diff")"
for want in ./usr/bin/rtrl-adder ./usr/bin/rtrl-train ./usr/share/man/man1/rtrl-adder.1.gz \
  ./usr/share/man/man1/rtrl-train.1.gz ./usr/share/doc/rtrl-adder/README.md \
  ./usr/share/doc/rtrl-adder/LICENSE ./usr/share/doc/rtrl-adder/copyright \
  ./usr/share/doc/rtrl-adder/changelog.gz; do
  grep -qx -- "$want" "$out/files" || fail "the package lacks $want"
done
# The programs in it run.
mkdir "$out/root"
dpkg-deb -x "$deb" "$out/root"
for program in rtrl-adder rtrl-train; do
  [[ $("$out/root/usr/bin/$program" --version) == "$program $version" ]] ||
    fail "the packaged $program --version: '$("$out/root/usr/bin/$program" --version)'"
done

# The maintainer as Debian takes it, Name <address>; the changelog's newest
# entry of this version.
[[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<\>]+\ \<[^\<\>@]+@[^\<\>@]+\>$ ]] ||
  fail "Maintainer '$(dpkg-deb -f "$deb" Maintainer)' is not Name <address>"
[[ $(zcat "$out/root/usr/share/doc/rtrl-adder/changelog.gz" 2>/dev/null | head -1) == \
  "rtrl-adder ($version) unstable; urgency=medium" ]] ||
  fail "the changelog's first line: $(zcat "$out/root/usr/share/doc/rtrl-adder/changelog.gz" | head -1)"
if [[ -n $lintian ]]; then
  # As root lintian says that it should not run as root; that line aside,
  # every line of an error or a warning fails.
  "$lintian" "$deb" >"$out/lintian" 2>&1
  if grep -E '^[EW]: ' "$out/lintian" >"$out/lintian-bad"; then
    fail "lintian: $(cat "$out/lintian-bad")"
  fi
fi

if ((failures)); then
  echo "$failures failures; the package holds:"
  cat "$out/files"
  exit 1
fi
echo "$(basename "$deb"):"
cat "$out/files"
