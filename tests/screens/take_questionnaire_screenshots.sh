#!/usr/bin/env bash
# Photographs the three questionnaire pages, filled with example answers, at 1920 × 1080 and
# 1366 × 768 under a virtual display.
#   take_questionnaire_screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
preview="$build/tests/screens/questionnaire_preview"
images="$build/app/Button_icons"
for size in 1920x1080 1366x768; do
  for page in 1 2 3; do
    xvfb-run -a -s "-screen 0 ${size}x24" bash -c \
      "'$preview' '$images' $page --filled & pid=\$!; sleep 2; import -window root '$out/questionnaire_page${page}_${size}.png'; kill \$pid"
  done
done
# Entries the answer rules refuse, each with its reason beside its input.
for size in 1920x1080 1366x768; do
  for page in 1 3; do
    xvfb-run -a -s "-screen 0 ${size}x24" bash -c \
      "'$preview' '$images' $page --filled --refused --no-pointer & pid=\$!; sleep 2; import -window root '$out/vragenlijst_${page}_geweigerd_${size}.png'; kill \$pid"
  done
done
