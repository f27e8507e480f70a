#!/usr/bin/env bash
# tool_help_test.sh TOOL...: each TOOL --help must exit 0 with a usage text on stdout and write
# nothing into the folder it runs in (a tool that takes --help as a file name would).
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bad=0
for tool in "$@"; do
  out=$("$tool" --help </dev/null 2>/dev/null)
  rc=$?
  if [ "$rc" != 0 ] || ! grep -qi 'usage' <<<"$out" || [ -n "$(ls -A)" ]; then
    printf 'FAIL: %s --help (exit %s)\n%s\n' "$tool" "$rc" "$out"
    rm -rf ./* ./.[!.]*
    bad=1
  fi
done
exit $bad
