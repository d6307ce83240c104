#!/usr/bin/env bash
# The man pages as a reader sees them: no control character in their source (a "\f" that became
# a form feed renders as stray letters), nothing groff warns of, and the --line forms of
# zeitfang(1) rendered as they are typed.
#   man_pages_test.sh DOCS_DIR
set -u
docs=$1
command -v groff >/dev/null || { echo "skip: no groff (tools/setup.sh installs groff-base)"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for page in "$docs"/*.1; do
  line=$(LC_ALL=C grep -nP '[\x00-\x08\x0b-\x1f\x7f]' "$page" | head -n 1 | cut -d: -f1)
  [ -z "$line" ] || fail "$(basename "$page") line $line: a control character"
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): groff warns: $warnings"
done
# Plain text, without the overstrikes of bold and underline.
text=$(groff -man -Tutf8 -P-cbou "$docs/zeitfang.1" 2>/dev/null)
for form in '/dev/parportN' '/dev/ttyXXX:DCD (or :CTS, :DSR, :RI)' '/dev/gpiochipN:offset'; do
  grep -qxF "       $form" <<<"$text" || fail "zeitfang(1) does not show the form $form"
done
grep -qF -- '--line /dev/gpiochip0:17:pull-up' <<<"$text" ||
  fail "zeitfang(1) does not show a GPIO line with its bias (:pull-up)"
[ "$failures" = 0 ] || exit 1
echo "man pages: all checks passed"
