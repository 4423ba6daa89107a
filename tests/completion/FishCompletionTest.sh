#!/usr/bin/env bash
# The fish completion at work in an interactive fish, which loads it from the directory it is installed in: each
# case of the table is typed, what fish offers for it (complete -C) recorded, Tab pressed once, and the line it
# left compared.
# The cases are lines as typed: ~ and $HOME in them are the shell's to expand, not this script's.
# shellcheck disable=SC2016,SC2088
set -euo pipefail
# shellcheck source=tests/completion/Keyboard.sh
source "$(dirname "$0")/Keyboard.sh"

completion="${1:?usage: FishCompletionTest.sh COMPLETION_FILE INSTALL_DIR}"
# Where the install puts it, under the prefix: DATADIR/fish/vendor_completions.d, where fish looks.
install_dir="${2:?usage: FishCompletionTest.sh COMPLETION_FILE INSTALL_DIR}"
need_shell fish fish
need_terminal
work='' home=''
completion_tree
install_completion "$completion" "$install_dir" tolvenix.fish
# Fish loads the completion of a command only once the command is found on PATH.
printf '#!/bin/sh\n' >"$work/bin/tolvenix"
chmod +x "$work/bin/tolvenix"

# Fish inserts a single offer (for a file with the quote closed and a space, for a directory with the quote left
# open) or the offers' common start, and shows the rest.
case_ 'tolvenix ' 'tolvenix ' i u s
case_ 'tolvenix u' 'tolvenix u ' u
# Fish offers what matches the word, else what matches the descriptions: z is in none of them.
case_ 'tolvenix z' 'tolvenix z'
case_ 'tolvenix u ' 'tolvenix u ' FILES.IDX Mixed.Idx notes.idx A.TXT 'my file.txt' 'say "hi".txt' "it's dir/" sub/ \
  'with space/'
case_ 'tolvenix s n' 'tolvenix s notes.idx ' notes.idx
case_ 'tolvenix index F' 'tolvenix index FILES.IDX ' FILES.IDX
case_ 'tolvenix show sub/' 'tolvenix show sub/' sub/INNER.IDX sub/x.txt sub/deeper/
case_ 'tolvenix u .h' 'tolvenix u .hidden ' .hidden
case_ 'tolvenix u my\ f' 'tolvenix u my\ file.txt ' 'my file.txt'
case_ "tolvenix u 'my f" "tolvenix u 'my file.txt' " 'my file.txt'
case_ "tolvenix u 'say" "tolvenix u 'say \"hi\".txt' " 'say "hi".txt'
case_ 'tolvenix u "say' 'tolvenix u "say \"hi\".txt" ' 'say "hi".txt'
# A pattern: directories only; inside an open quote the quote stays open, so that a * typed next is quoted.
case_ 'tolvenix i FILES.IDX ' 'tolvenix i FILES.IDX ' "it's dir/" sub/ 'with space/'
case_ "tolvenix i FILES.IDX 'w" "tolvenix i FILES.IDX 'with space/" 'with space/'
case_ 'tolvenix i FILES.IDX "w' 'tolvenix i FILES.IDX "with space/' 'with space/'
case_ 'tolvenix i FILES.IDX w' 'tolvenix i FILES.IDX with\ space/' 'with space/'
case_ "tolvenix u FILES.IDX 'sub/" "tolvenix u FILES.IDX 'sub/deeper/" sub/deeper/
case_ 'tolvenix i FILES.IDX "it' "tolvenix i FILES.IDX \"it's dir/" "it's dir/"
case_ "tolvenix i FILES.IDX 'it" "tolvenix i FILES.IDX 'it\\'s dir/" "it's dir/"
# The home directory and variables kept as typed.
case_ 'tolvenix u ~/' 'tolvenix u ~/' '~/FILES.IDX' '~/Mixed.Idx' '~/notes.idx' '~/A.TXT' '~/my file.txt' \
  '~/say "hi".txt' "~/it's dir/" '~/sub/' '~/with space/'
case_ 'tolvenix i FILES.IDX ~/w' 'tolvenix i FILES.IDX ~/with\ space/' '~/with space/'
case_ 'tolvenix i FILES.IDX $HOME/w' 'tolvenix i FILES.IDX $HOME/with\ space/' '$HOME/with space/'
case_ 'tolvenix i FILES.IDX "$HOME/w' 'tolvenix i FILES.IDX "$HOME/with space/' '$HOME/with space/'
case_ "tolvenix i FILES.IDX ~/'w" "tolvenix i FILES.IDX ~/'with space/" '~/with space/'
case_ 'tolvenix i FILES.IDX ~/"w' 'tolvenix i FILES.IDX ~/"with space/' '~/with space/'
case_ "tolvenix i FILES.IDX \$HOME/'w" "tolvenix i FILES.IDX \$HOME/'with space/" '$HOME/with space/'
case_ "tolvenix u ~/'my f" "tolvenix u ~/'my file.txt' " '~/my file.txt'
# A ~ inside quotes, and a variable inside single quotes, stay as they are for the shell: nothing to offer.
case_ "tolvenix i FILES.IDX '~/w" "tolvenix i FILES.IDX '~/w"
case_ 'tolvenix i FILES.IDX "~/w' 'tolvenix i FILES.IDX "~/w'
case_ "tolvenix i FILES.IDX '\$HOME/w" "tolvenix i FILES.IDX '\$HOME/w"
# Words that the commands do not read.
case_ 'tolvenix s FILES.IDX ' 'tolvenix s FILES.IDX '
case_ 'tolvenix u FILES.IDX sub ' 'tolvenix u FILES.IDX sub '
case_ "tolvenix '' " "tolvenix '' "

mkdir -p "$work/config/fish"
cat >"$work/config/fish/config.fish" <<EOF
set -g fish_greeting ''
function fish_prompt; echo '\$ '; end
function record_offers
    set -l shown
    for offer in (complete -C (commandline -cp) | string split -f1 \\t)
        set -a shown "[\$offer]"
    end
    printf 'offered %s\\n' (string join '' -- \$shown) >>"$work/record"
end
function record_line; printf 'after %s\\n' (commandline) >>"$work/record"; end
bind \\cxo record_offers
bind \\cxp record_line
bind \\cxk 'commandline ""'
bind \\cxq 'exit 0'
cd "$home"
EOF
# Only this configuration and these completions: XDG_CONFIG_HOME and XDG_DATA_DIRS, and no history (-P). Fish keeps
# its run-time files in XDG_RUNTIME_DIR, else in TMPDIR: both in the test's directory, which goes with it. At its
# first start, fish leaves a process behind that makes completions from every manual page into
# XDG_DATA_HOME/fish/generated_completions, still writing there while the test removes its directory; it does not
# where that directory exists.
mkdir -m 0700 "$work/runtime" "$work/tmp"
mkdir -p "$work/none/fish/generated_completions"
PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/none" XDG_RUNTIME_DIR="$work/runtime" \
  TMPDIR="$work/tmp" \
  XDG_DATA_DIRS="$work/prefix/${install_dir%/fish/vendor_completions.d}" TERM=xterm \
  type_cases "fish -P -i" $'\x18o'
compare fish
finish
