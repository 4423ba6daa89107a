#!/usr/bin/env bash
# Shows that the bash completion offers the command letters, then index files with the .IDX ones first, then
# directories for a pattern: each case sets COMP_WORDS as bash would, calls the function and compares COMPREPLY.
set -euo pipefail

completion="${1:?usage: CompletionTest.sh COMPLETION_FILE}"
completion="$(realpath -- "$completion")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub sub/deeper 'with space'
touch FILES.IDX notes.idx Mixed.Idx A.TXT B.TXT 'my file.txt' .hidden sub/INNER.IDX sub/x.txt
# Glob order is the locale's collation; C makes it byte order here.
export LC_ALL=C

# shellcheck source=/dev/null
source "$completion"

failures=0
# check WORD... -- EXPECTED...: the words of the command line up to the cursor, the last one being completed.
check() {
  local -a words=()
  while [ "$1" != "--" ]; do
    words+=("$1")
    shift
  done
  shift
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE="${words[*]}"
  COMP_POINT=${#COMP_LINE}
  _tolvenix tolvenix "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
  local got want
  got="${#COMPREPLY[@]}: $(printf '[%s]' "${COMPREPLY[@]}")"
  want="$#: $(printf '[%s]' "$@")"
  if [ "$got" = "$want" ]; then
    echo "ok:   $(printf '%q ' "${words[@]}")-- $want"
  else
    echo "FAIL: $(printf '%q ' "${words[@]}")-- $got, expected $want"
    failures=$((failures + 1))
  fi
}

check tolvenix '' -- i u s
check tolvenix u -- u
check tolvenix x --
check tolvenix u '' -- FILES.IDX Mixed.Idx notes.idx A.TXT B.TXT 'my file.txt' sub 'with space'
check tolvenix s N --
check tolvenix s n -- notes.idx
check tolvenix index F -- FILES.IDX
check tolvenix show sub/ -- sub/INNER.IDX sub/x.txt sub/deeper
check tolvenix u 'my\ f' -- 'my file.txt'
check tolvenix u "'my f" -- 'my file.txt'
check tolvenix u .h -- .hidden
check tolvenix i FILES.IDX '' -- sub 'with space'
check tolvenix u FILES.IDX s -- sub
check tolvenix u FILES.IDX sub/ -- sub/deeper
check tolvenix s FILES.IDX '' --
check tolvenix u FILES.IDX sub '' --
check tolvenix x '' --
check tolvenix '' '' --

registered="$(complete -p tolvenix)"
if [ "$registered" = "complete -o nosort -F _tolvenix tolvenix" ]; then
  echo "ok:   $registered"
else
  echo "FAIL: tolvenix is registered as '$registered'"
  failures=$((failures + 1))
fi
if shopt -q nullglob; then
  echo "FAIL: the completion left nullglob set in the shell"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "completion: $failures cases failed" >&2
  exit 1
fi
echo "completion: every case offered what it should"
