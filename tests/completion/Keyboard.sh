# What the completion tests of the three shells share: the tree they complete in, their table of cases, and an
# interactive shell on a pseudo-terminal (script(1)) into which the cases are typed.
# shellcheck shell=bash

# The tree: $home, the current directory and home of the shell under test, and $work/prefix, laid out as an install
# lays the completion out. Glob order is the locale's collation; C makes it byte order.
completion_tree() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  home="$work/home"
  mkdir -p "$home" "$work/prefix" "$work/bin"
  (
    cd "$home" || exit 1
    mkdir sub sub/deeper 'with space' "it's dir"
    touch FILES.IDX notes.idx Mixed.Idx A.TXT 'my file.txt' 'say "hi".txt' .hidden sub/INNER.IDX sub/x.txt
  )
  export LC_ALL=C
}

# install COMPLETION DIRECTORY NAME: the completion file where the install puts it, under $work/prefix.
install_completion() {
  mkdir -p "$work/prefix/$2"
  ln -s "$(realpath -- "$1")" "$work/prefix/$2/$3"
}

# A shell that is missing fails the test under CI, which installs it, and skips it elsewhere with a word.
need_shell() {
  if command -v "$1" >/dev/null 2>&1; then return 0; fi
  if [ -n "${CI:-}" ]; then
    echo "FAIL: $1 is not installed; CI installs it (.ci/packages)" >&2
    exit 1
  fi
  echo "skip: $1 is not installed: apt-get install $2 to run this test" >&2
  exit 77
}

# The shells are typed into on a pseudo-terminal, which a chroot without /dev/pts mounted cannot give: the test is
# skipped there with a word, and fails under CI, whose clean machine mounts it.
need_terminal() {
  local why
  if why="$(script -qec true /dev/null 2>&1 </dev/null)"; then return 0; fi
  if [ -n "${CI:-}" ]; then
    echo "FAIL: no pseudo-terminal to type into: $why" >&2
    exit 1
  fi
  echo "skip: no pseudo-terminal to type into (is /dev/pts mounted?): $why" >&2
  exit 77
}

# case_ LINE AFTER [OFFERED...]: LINE is typed and then Tab; the completion offers OFFERED in that order, as the
# shell records its offers, and Tab leaves the line AFTER.
lines=() afters=() offers=()
case_() {
  lines+=("$1")
  afters+=("$2")
  shift 2
  if [ "$#" -gt 0 ]; then offers+=("$(printf '[%s]' "$@")"); else offers+=(''); fi
}

# type_cases COMMAND [OFFERS_KEY]: types every case into COMMAND, an interactive shell on a pseudo-terminal, which
# has bound ^X o (where given, pressed before Tab) to write the offers as "offered ...", ^X p to write the line as
# "after ..." (and the offers, where the shell has them only then), ^X k to empty the line and ^X q to end, into
# $work/record. None of these keys is special to the terminal's line discipline, so what is typed before the
# shell's line editor starts waits for it.
type_cases() {
  local command=$1 before_tab=${2:-} keys='' line status=0
  : >"$work/record"
  for line in "${lines[@]}"; do
    keys+="$line$before_tab"$'\t\x18p\x18k'
  done
  printf '%s' "$keys"$'\x18q' | HOME="$home" timeout 60 script -qec "$command" /dev/null >"$work/terminal" 2>&1 ||
    status=$?
  if [ "$status" -ne 0 ]; then echo "the shell ended with status $status"; fi
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# compare NAME [without-offers]: each case's record against the table.
compare() {
  local name=$1 check_offers=yes record offered='' index=0 shown got
  if [ "${2:-}" = without-offers ]; then check_offers=''; fi
  while IFS= read -r record; do
    case $record in
      "offered []") offered='' ;;
      "offered "*) offered=${record#offered } ;;
      "after "*)
        if [ "$index" -ge "${#lines[@]}" ]; then
          fail "$name: more lines recorded than there are cases"
          break
        fi
        shown="${lines[index]//$'\t'/<Tab>}<Tab>"
        got=${record#after }
        if [ ! "$check_offers" ]; then
          if [ "$got" = "${afters[index]}" ]; then
            echo "ok:   $name: $shown -> $got"
          else
            fail "$name: $shown -> $got; expected ${afters[index]}"
          fi
        elif [ "$got" = "${afters[index]}" ] && [ "$offered" = "${offers[index]}" ]; then
          echo "ok:   $name: $shown offers ${offered:-nothing} -> $got"
        else
          fail "$name: $shown offers ${offered:-nothing} -> $got; expected ${offers[index]:-nothing} -> ${afters[index]}"
        fi
        offered='' index=$((index + 1))
        ;;
    esac
  done <"$work/record"
  if [ "$index" -ne "${#lines[@]}" ]; then
    fail "$name: $index of ${#lines[@]} cases reached the shell; the terminal showed:"
    cat -v "$work/terminal"
  fi
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "completion: $failures checks failed" >&2
    exit 1
  fi
  echo "completion: every case offered what it should and left the line it should"
}
