#!/usr/bin/env bash
# docs/screen.svg is what screen_picture draws today, to the byte, from the
# seed and the count of examples that the picture names; and it is
# well-formed XML. A change to the screen shows here until the picture is
# drawn again:  build/docs/screen_picture SEED EXAMPLES > docs/screen.svg
#   screen_picture.sh <screen_picture> <docs/screen.svg>
set -u
tool=${1:?usage: screen_picture.sh screen_picture docs/screen.svg}
picture=${2:?}
made_by=$(grep -o 'Made by screen_picture [0-9]* [0-9]*' "$picture") ||
  { echo "FAIL: $picture does not say how it was made"; exit 1; }
read -r _ _ _ seed examples <<<"$made_by"
fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
"$tool" "$seed" "$examples" >"$fresh" || { echo "FAIL: screen_picture $seed $examples: status $?"; exit 1; }
if ! cmp -s "$fresh" "$picture"; then
  echo "FAIL: $picture is not what screen_picture $seed $examples draws now:"
  diff "$picture" "$fresh" | head -20
  exit 1
fi
if command -v xmllint >/dev/null; then
  xmllint --noout "$picture" || { echo "FAIL: $picture is not well-formed"; exit 1; }
fi
echo "$picture: the frame of seed $seed after $examples examples, as drawn today"
