#!/usr/bin/env bash
# What `cmake --install` puts under a prefix: both programs, which run and
# give the build's version; both manual pages, which man renders from there;
# the README and every page and picture of docs/, each link between them
# leading to an installed file.
#   install.sh <cmake> <build dir> <source dir>   (RTRL_VERSION: the version)
set -u
cmake=${1:?usage: install.sh cmake build-dir source-dir}
build=${2:?}
source_dir=${3:?}
version=${RTRL_VERSION:?the version of the build}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
  { fail "cmake --install: $(cat "$prefix.log")"; }
rm -f "$prefix.log"

for program in rtrl-adder rtrl-train; do
  [[ -x "$prefix/bin/$program" ]] || { fail "no bin/$program"; continue; }
  [[ "$("$prefix/bin/$program" --version)" == "$program $version" ]] ||
    fail "bin/$program --version: '$("$prefix/bin/$program" --version)', want '$program $version'"
  page=$(ls "$prefix/share/man/man1/$program.1"* 2>/dev/null)
  [[ -n "$page" ]] || { fail "no manual page share/man/man1/$program.1"; continue; }
  text=$(MANWIDTH=80 man -l "$page" 2>&1)
  grep -q "^NAME" <<<"$text" || fail "$page: man shows no NAME: $text"
  grep -q "$program $version" <<<"$text" || fail "$page: not the page of version $version"
done

doc="$prefix/share/doc/rtrl-adder"
[[ -f "$doc/README.md" ]] || fail "no share/doc/rtrl-adder/README.md"
for file in "$source_dir"/docs/*.md "$source_dir"/docs/*.svg; do
  [[ -e "$file" ]] || continue
  [[ -f "$doc/docs/$(basename "$file")" ]] || fail "docs/$(basename "$file") is not installed"
done
# Every relative link of the installed pages leads to an installed file.
for page in "$doc/README.md" "$doc"/docs/*.md; do
  [[ -f "$page" ]] || continue
  dir=$(dirname "$page")
  while read -r target; do
    target=${target%%#*}
    [[ -z "$target" || "$target" == *://* ]] && continue
    [[ -e "$dir/$target" ]] || fail "${page#"$doc"/}: the link '$target' leads to no installed file"
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
done
# Nothing else: no test, benchmark or tool is installed.
extra=$(cd "$prefix" && find . -type f | grep -v -e '^./bin/rtrl-adder$' -e '^./bin/rtrl-train$' \
  -e '^./share/man/man1/rtrl-\(adder\|train\)\.1\(\.gz\)\?$' -e '^./share/doc/rtrl-adder/')
[[ -z "$extra" ]] || fail "installed besides the programs, pages and docs: $extra"

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "installed: $(cd "$prefix" && find . -type f | wc -l) files"
