#!/bin/sh
# The manual page gadr(1) as its readers get it: lint-clean for groff at
# every width (and mandoc where it is installed), dated, every section a
# manual page has, one synopsis line per command, each command's section with
# every option its --help names, the text filled at the reader's width rather
# than laid out in the help's fixed lines.
#   check-manual.sh PAGE TOOL
set -u
page=$1 tool=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every warning, at the widths of narrow and wide terminals alike: a line
# that can't be adjusted shows only on some.
for width in 60 65 70 78 100 120; do
  groff -man -Tutf8 -ww -rLL="$width"n -z "$page" 2>"$work/lint" || fail "groff fails on the page"
  [ ! -s "$work/lint" ] || fail "groff warns at width $width: $(head -5 "$work/lint")"
done
if command -v mandoc >/dev/null; then
  mandoc -T lint -W warning "$page" >"$work/mandoc" 2>&1 || fail "mandoc warns: $(head -5 "$work/mandoc")"
else
  echo "mandoc is not installed: its lint is not run (scripts/install-deps.sh installs it)"
fi

version=$("$tool" --version | head -n 1 | sed 's/^gadr //')
head -n 1 "$page" | grep -q "^\.TH GADR 1 \"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\" \"GADROSYS $version\" \"User Commands\"$" ||
  fail "title line: $(head -n 1 "$page")"
want="NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS ENVIRONMENT FILES EXIT_STATUS EXAMPLES SEE_ALSO"
have=$(sed -n 's/^\.SH //p' "$page" | tr -d '"' | tr ' ' _ | tr '\n' ' ' | sed 's/ $//')
[ "$have" = "$want" ] || fail "sections: $have"
! grep -q '^\.nf' "$page" || fail "the page holds preformatted text"
grep -q '^\.B DMIPATH$' "$page" || fail "ENVIRONMENT lacks DMIPATH"

# The page's source with the escapes of hyphenation and minus signs read.
sed -e 's/\\%//g' -e 's/\\-/-/g' "$page" >"$work/page"

# The commands as the overview lists them, and --version.
commands=$("$tool" --help | sed -n '/^commands:$/,/^$/p' | sed -n 's/^  \([a-z][a-z ]*[a-z]\)  .*/\1/p')
commands="$commands
--version"
synopsis=$(sed -n '/^\.SH SYNOPSIS$/,/^\.SH /p' "$work/page" | sed -n 's/^\.SY "gadr \(.*\)"$/\1/p' | uniq)
[ "$synopsis" = "$commands" ] || fail "synopsis lines: $(echo $synopsis), not $(echo $commands)"
# Each command's forms in the synopsis as its --help gives them: the same
# description makes both.
plain() { sed -e 's/\\f[BIR]//g' -e 's/\\e/\\/g'; }
echo "$commands" | while read -r command; do
  # shellcheck disable=SC2086 # a command may be two words
  usage=$("$tool" $command --help | sed -n '1,/^$/p' | sed '/^$/d' |
    awk '/^(usage: |       )gadr / { if (form != "") print form; sub(/^(usage: |       )gadr [^ ]*( [a-z]+)? /, ""); form = $0; next }
         { sub(/^ +/, ""); form = form " " $0 } END { if (form != "") print form }')
  forms=$(sed -n '/^\.SH SYNOPSIS$/,/^\.SH /p' "$work/page" |
    awk -v head=".SY \"gadr $command\"" '$0 == head { getline; print }' | plain)
  [ "$forms" = "$usage" ] || { echo "FAIL: the synopsis of $command: $forms, not --help's $usage"; exit 1; }
done || failures=$((failures + 1))
echo "$commands" | while read -r command; do
  section=$(awk -v head=".SS \"gadr $command\"" '$0 == head { on = 1; next } on && /^\.S[SH] / { exit } on' "$work/page")
  [ -n "$section" ] || { echo "FAIL: no section for $command"; exit 1; }
  # shellcheck disable=SC2086 # a command may be two words
  for option in $("$tool" $command --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p'); do
    printf '%s\n' "$section" | grep -qF "\\fB$option\\fR" ||
      { echo "FAIL: the section of $command lacks $option"; exit 1; }
  done
done || failures=$((failures + 1))

# Filled at the reader's width: no line past a narrow page's, and lines
# longer than the help's on a wide one.
widest() { groff -man -Tascii -rLL="$1"n -P-cbou "$page" 2>/dev/null | awk '{ if (length > m) m = length } END { print m }'; }
[ "$(widest 60)" -le 60 ] || fail "lines of $(widest 60) characters on a page 60 wide"
[ "$(widest 120)" -gt 100 ] || fail "no line longer than 100 characters on a page 120 wide: the text is not filled"

[ $failures -eq 0 ] && echo "the manual page is sound"
[ $failures -eq 0 ]
