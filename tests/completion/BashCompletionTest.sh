#!/usr/bin/env bash
# The bash completion at work in an interactive bash: each case of the table is typed and Tab pressed once, and
# what the completion offered and the line Tab left are compared. Once in a bash that sources nothing but the
# completion, once where bash-completion loads it from the directory it is installed in.
# The cases are lines as typed: ~ and $HOME in them are the shell's to expand, not this script's.
# shellcheck disable=SC2016,SC2088
set -euo pipefail
# shellcheck source=tests/completion/Keyboard.sh
source "$(dirname "$0")/Keyboard.sh"

completion="${1:?usage: BashCompletionTest.sh COMPLETION_FILE INSTALL_DIR}"
# Where the install puts it, under the prefix: DATADIR/bash-completion/completions, where bash-completion looks.
install_dir="${2:?usage: BashCompletionTest.sh COMPLETION_FILE INSTALL_DIR}"
need_terminal
work='' home=''
completion_tree
install_completion "$completion" "$install_dir" tolvenix

# Readline inserts a single offer (for a file with the quote closed and a space, for a directory with a / and the
# quote left open) or the offers' common start.
case_ 'tolvenix ' 'tolvenix ' i u s
case_ 'tolvenix u' 'tolvenix u ' u
case_ 'tolvenix x' 'tolvenix x'
case_ 'tolvenix u ' 'tolvenix u ' FILES.IDX Mixed.Idx notes.idx A.TXT 'my file.txt' 'say "hi".txt' "it's dir" sub \
  'with space'
case_ 'tolvenix s n' 'tolvenix s notes.idx ' notes.idx
case_ 'tolvenix index F' 'tolvenix index FILES.IDX ' FILES.IDX
case_ 'tolvenix show sub/' 'tolvenix show sub/' sub/INNER.IDX sub/x.txt sub/deeper
case_ 'tolvenix u .h' 'tolvenix u .hidden ' .hidden
case_ 'tolvenix u my\ f' 'tolvenix u my\ file.txt ' 'my file.txt'
case_ "tolvenix u 'my f" "tolvenix u 'my file.txt' " 'my file.txt'
case_ 'tolvenix u "my f' 'tolvenix u "my file.txt" ' 'my file.txt'
case_ "tolvenix u 'say" "tolvenix u 'say \"hi\".txt' " 'say "hi".txt'
case_ 'tolvenix u say' 'tolvenix u say\ \"hi\".txt ' 'say "hi".txt'
case_ 'tolvenix u "say' 'tolvenix u "say \"hi\".txt" ' 'say "hi".txt'
# A pattern: directories only; inside an open quote the quote stays open, so that a * typed next is quoted.
case_ 'tolvenix i FILES.IDX ' 'tolvenix i FILES.IDX ' "it's dir" sub 'with space'
case_ "tolvenix i FILES.IDX 'w" "tolvenix i FILES.IDX 'with space/" 'with space'
case_ 'tolvenix i FILES.IDX "w' 'tolvenix i FILES.IDX "with space/' 'with space'
case_ 'tolvenix i FILES.IDX w' 'tolvenix i FILES.IDX with\ space/' 'with space'
case_ 'tolvenix u FILES.IDX sub/' 'tolvenix u FILES.IDX sub/deeper/' sub/deeper
case_ 'tolvenix i FILES.IDX "it' "tolvenix i FILES.IDX \"it's dir/" "it's dir"
case_ 'tolvenix i FILES.IDX it' "tolvenix i FILES.IDX it\\'s\\ dir/" "it's dir"
# Inside single quotes a quote cannot stand: readline's own quoting writes the name and closes the quote.
case_ "tolvenix i FILES.IDX 'it" "tolvenix i FILES.IDX 'it'\\''s dir'/" "it's dir"
# The home directory and variables, kept as typed.
case_ 'tolvenix u ~/' 'tolvenix u ~/' '~/FILES.IDX' '~/Mixed.Idx' '~/notes.idx' '~/A.TXT' '~/my file.txt' \
  '~/say "hi".txt' "~/it's dir" '~/sub' '~/with space'
case_ 'tolvenix i FILES.IDX ~/w' 'tolvenix i FILES.IDX ~/with\ space/' '~/with space'
case_ "tolvenix i FILES.IDX ~/'w" "tolvenix i FILES.IDX ~/'with space/" 'with space'
case_ 'tolvenix i FILES.IDX $HOME/w' 'tolvenix i FILES.IDX $HOME/with\ space/' '$HOME/with\ space'
case_ 'tolvenix i FILES.IDX "$HOME/w' 'tolvenix i FILES.IDX "$HOME/with space/' '$HOME/with space'
case_ 'tolvenix u "${HOME}/m' 'tolvenix u "${HOME}/my file.txt" ' '${HOME}/my file.txt'
case_ 'tolvenix u "$HOME/s' 'tolvenix u "$HOME/s' '$HOME/say \"hi\".txt' '$HOME/sub'
case_ 'tolvenix i FILES.IDX ~/"w' 'tolvenix i FILES.IDX ~/"with space/' 'with space'
case_ "tolvenix i FILES.IDX \$HOME/'w" "tolvenix i FILES.IDX \$HOME/'with space/" 'with space'
case_ "tolvenix u ~/'my f" "tolvenix u ~/'my file.txt' " 'my file.txt'
# A ~ inside quotes, and a variable inside single quotes, stay as they are for the shell: nothing to offer.
case_ "tolvenix i FILES.IDX '~/w" "tolvenix i FILES.IDX '~/w"
case_ 'tolvenix i FILES.IDX "~/w' 'tolvenix i FILES.IDX "~/w'
case_ "tolvenix i FILES.IDX '\$HOME/w" "tolvenix i FILES.IDX '\$HOME/w"
# Words that the commands do not read.
case_ 'tolvenix s FILES.IDX ' 'tolvenix s FILES.IDX '
case_ 'tolvenix u FILES.IDX sub ' 'tolvenix u FILES.IDX sub '
case_ "tolvenix '' " "tolvenix '' "

cat >"$work/keys.bash" <<EOF
bind 'set bell-style none'
bind -x '"\C-xp": printf "after %s\n" "\$READLINE_LINE" >>"$work/record"'
bind '"\C-xk": kill-whole-line'
bind -x '"\C-xq": exit 0'
PS1='\$ '
cd "$home"
EOF
# The completion wrapped, so that what it offered is recorded as bash called it.
cat >"$work/alone.bash" <<EOF
source "$work/prefix/$install_dir/tolvenix"
source "$work/keys.bash"
eval "_tolvenix_under_test() \$(declare -f _tolvenix | tail -n +2)"
_tolvenix() {
  _tolvenix_under_test "\$@"
  printf 'offered %s\n' "\$(printf '[%s]' "\${COMPREPLY[@]}")" >>"$work/record"
}
{
  complete -p tolvenix
  if shopt -q nullglob; then echo "nullglob is set"; fi
} >"$work/state"
EOF
# INPUTRC: no settings of this machine's readline.
INPUTRC=/dev/null TERM=dumb type_cases "bash --noprofile --rcfile $work/alone.bash -i"
compare "bash alone"
state="$(cat "$work/state")"
if [ "$state" = "complete -o nosort -F _tolvenix tolvenix" ]; then
  echo "ok:   bash alone: $state"
else
  fail "bash alone: the completion is registered as: $state"
fi

# bash-completion finds the file by the command's name in DATADIR/bash-completion/completions of XDG_DATA_DIRS.
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
  cat >"$work/loaded.bash" <<EOF
export XDG_DATA_DIRS="$work/prefix/${install_dir%/bash-completion/completions}" BASH_COMPLETION_USER_DIR="$work/none"
source "$loader"
source "$work/keys.bash"
EOF
  INPUTRC=/dev/null TERM=dumb type_cases "bash --noprofile --rcfile $work/loaded.bash -i"
  compare "bash-completion" without-offers
elif [ -n "${CI:-}" ]; then
  fail "bash-completion is not installed ($loader); CI installs it (.ci/packages)"
else
  echo "skip: bash-completion is not installed ($loader): apt-get install bash-completion to run its cases"
fi
finish
