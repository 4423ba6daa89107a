#!/usr/bin/env bash
# The zsh completion at work in an interactive zsh with compinit, which finds _tolvenix in the directory it is
# installed in: each case of the table is typed and Tab pressed once, and what the completion offered (the words
# it added, as zsh would insert them) and the line Tab left are compared.
# The cases are lines as typed: ~ and $HOME in them are the shell's to expand, not this script's.
# shellcheck disable=SC2016,SC2088
set -euo pipefail
# shellcheck source=tests/completion/Keyboard.sh
source "$(dirname "$0")/Keyboard.sh"

completion="${1:?usage: ZshCompletionTest.sh COMPLETION_FILE INSTALL_DIR}"
# Where the install puts it, under the prefix: a directory of zsh's fpath (share/zsh/site-functions).
install_dir="${2:?usage: ZshCompletionTest.sh COMPLETION_FILE INSTALL_DIR}"
need_shell zsh zsh
need_terminal
work='' home=''
completion_tree
install_completion "$completion" "$install_dir" _tolvenix

# Zsh inserts a single offer (for a file with the quote closed and a space, for a directory with a / and the quote
# left open) or the offers' common start, and lists the rest.
case_ 'tolvenix ' 'tolvenix ' i u s
case_ 'tolvenix u' 'tolvenix u ' u
case_ 'tolvenix x' 'tolvenix x'
case_ 'tolvenix u ' 'tolvenix u ' FILES.IDX Mixed.Idx notes.idx A.TXT 'my\ file.txt' 'say\ \"hi\".txt' \
  "it\\'s\\ dir" sub 'with\ space'
case_ 'tolvenix s n' 'tolvenix s notes.idx ' notes.idx
case_ 'tolvenix index F' 'tolvenix index FILES.IDX ' FILES.IDX
case_ 'tolvenix show sub/' 'tolvenix show sub/' INNER.IDX x.txt deeper
case_ 'tolvenix u .h' 'tolvenix u .hidden ' .hidden
case_ 'tolvenix u my\ f' 'tolvenix u my\ file.txt ' 'my\ file.txt'
case_ "tolvenix u 'my f" "tolvenix u 'my file.txt' " 'my file.txt'
case_ 'tolvenix u "say' 'tolvenix u "say \"hi\".txt" ' 'say \"hi\".txt'
# A pattern: directories only; inside an open quote the quote stays open, so that a * typed next is quoted.
case_ 'tolvenix i FILES.IDX ' 'tolvenix i FILES.IDX ' "it\\'s\\ dir" sub 'with\ space'
case_ "tolvenix i FILES.IDX 'w" "tolvenix i FILES.IDX 'with space/" 'with space'
case_ 'tolvenix i FILES.IDX "w' 'tolvenix i FILES.IDX "with space/' 'with space'
case_ 'tolvenix i FILES.IDX w' 'tolvenix i FILES.IDX with\ space/' 'with\ space'
case_ "tolvenix u FILES.IDX 'sub/" "tolvenix u FILES.IDX 'sub/deeper/" deeper
case_ 'tolvenix i FILES.IDX "it' "tolvenix i FILES.IDX \"it's dir/" "it's dir"
# The home directory and variables kept as typed.
case_ 'tolvenix u ~/' 'tolvenix u ~/' FILES.IDX Mixed.Idx notes.idx A.TXT 'my\ file.txt' 'say\ \"hi\".txt' \
  "it\\'s\\ dir" sub 'with\ space'
case_ 'tolvenix i FILES.IDX ~/w' 'tolvenix i FILES.IDX ~/with\ space/' 'with\ space'
case_ 'tolvenix i FILES.IDX $HOME/w' 'tolvenix i FILES.IDX $HOME/with\ space/' 'with\ space'
# A quote opened after them (or after any plain path) stays open: the names are written inside it, which zsh's own
# completion would take out.
case_ "tolvenix i FILES.IDX ~/'w" "tolvenix i FILES.IDX ~/'with space/" "~/'with space/"
case_ 'tolvenix i FILES.IDX ~/"w' 'tolvenix i FILES.IDX ~/"with space/' '~/"with space/'
case_ "tolvenix i FILES.IDX \$HOME/'w" "tolvenix i FILES.IDX \$HOME/'with space/" "\$HOME/'with space/"
case_ "tolvenix i FILES.IDX \${HOME}/'w" "tolvenix i FILES.IDX \${HOME}/'with space/" "\${HOME}/'with space/"
case_ "tolvenix i FILES.IDX ~/'it" "tolvenix i FILES.IDX ~/'it'\\''s dir/" "~/'it'\\''s dir/"
case_ "tolvenix u ~/'my f" "tolvenix u ~/'my file.txt' " "~/'my file.txt'"
case_ 'tolvenix u ~/"say' 'tolvenix u ~/"say \"hi\".txt" ' '~/"say \"hi\".txt"'
case_ "tolvenix u FILES.IDX sub/'d" "tolvenix u FILES.IDX sub/'deeper/" "sub/'deeper/"
# A ~ inside quotes is no home directory, for the shell leaves it as it is: there is nothing to offer.
case_ "tolvenix i FILES.IDX '~/w" "tolvenix i FILES.IDX '~/w"
case_ 'tolvenix i FILES.IDX "~/w' 'tolvenix i FILES.IDX "~/w'
# Inside double quotes zsh's Tab (expand-or-complete) first expands the variable, quotes and all, before any
# completion runs; the next Tab completes the path. Tab bound to complete-word completes inside them (below).
case_ 'tolvenix i FILES.IDX "$HOME/w' "tolvenix i FILES.IDX $home/w"
# Words that the commands do not read.
case_ 'tolvenix s FILES.IDX ' 'tolvenix s FILES.IDX '
case_ 'tolvenix u FILES.IDX sub ' 'tolvenix u FILES.IDX sub '
case_ "tolvenix '' " "tolvenix '' "

mkdir "$work/zdotdir"
cat >"$work/zdotdir/.zshenv" <<EOF
# Nothing of this machine's zsh settings but its /etc/zsh/zshenv.
unsetopt global_rcs
EOF
cat >"$work/zdotdir/.zshrc" <<EOF
fpath=("$work/prefix/$install_dir" \$fpath)
autoload -Uz compinit
compinit -u -D
PS1='\$ '
# What the completion adds, as compadd takes it; calls that only ask (-O, -A, -D) are passed on.
recorded=()
compadd() {
  if (( \${@[(I)-[OAD]*]} )); then
    builtin compadd "\$@"
    return
  fi
  local -a added
  builtin compadd -O added "\$@"
  recorded+=("\${added[@]}")
  builtin compadd "\$@"
}
record-line() {
  local word shown=''
  for word in "\${recorded[@]}"; do shown+="[\$word]"; done
  recorded=()
  print -r -- "offered \$shown" >>"$work/record"
  print -r -- "after \$BUFFER" >>"$work/record"
}
end-shell() { exit 0 }
zle -N record-line
zle -N end-shell
bindkey '^Xp' record-line
bindkey '^Xk' kill-whole-line
bindkey '^Xq' end-shell
cd "$home"
EOF
ZDOTDIR="$work/zdotdir" TERM=dumb type_cases "zsh -i"
compare zsh

# With Tab bound to complete-word, which expands nothing first, a variable inside double quotes completes there.
lines=() afters=() offers=()
case_ 'tolvenix i FILES.IDX "$HOME/w' 'tolvenix i FILES.IDX "$HOME/with space/' '"$HOME/with space/'
case_ 'tolvenix u "${HOME}/my f' 'tolvenix u "${HOME}/my file.txt" ' '"${HOME}/my file.txt"'
case_ 'tolvenix u "$HOME/say' 'tolvenix u "$HOME/say \"hi\".txt" ' '"$HOME/say \"hi\".txt"'
case_ "tolvenix i FILES.IDX 'w" "tolvenix i FILES.IDX 'with space/" 'with space'
echo "bindkey '^I' complete-word" >>"$work/zdotdir/.zshrc"
ZDOTDIR="$work/zdotdir" TERM=dumb type_cases "zsh -i"
compare "zsh, Tab as complete-word"
finish
