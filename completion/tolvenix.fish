# Fish completion of tolvenix: the command letters, then the index file, then the directory of a pattern.

function __tolvenix_letters
    printf '%s\t%s\n' i 'create IndexFile' u 'update IndexFile' s 'sort IndexFile'
end

# The names that fish's own file completion offers for the token being typed (its quotes, ~ and variables read as
# fish reads them): index files first (names ending in .IDX, in any case), then the other files, then directories
# to descend into; only directories for a pattern, which names the directory it scans. A command that does not
# exist has no completion of its own, so fish completes files for it.
function __tolvenix_paths --argument-names kind
    set -l found (complete -C"__tolvenix_no_such_command "(commandline -ct) | string split -f1 \t)
    if test "$kind" = files
        set -l files (string match -v -- '*/' $found)
        string match -i -- '*.idx' $files
        string match -vi -- '*.idx' $files
    end
    string match -- '*/' $found
end

# Whether the token being completed is word POSITION (the command word is 1), under a command whose first letter
# is one of LETTERS: as in the program, the first letter of the command word is the command.
function __tolvenix_at --argument-names position letters
    set -l before (commandline -opc)
    test (count $before) -eq $position
    and string match -qr -- "^[$letters]" $before[2]
end

complete -c tolvenix -f
complete -c tolvenix -n 'test (count (commandline -opc)) -eq 1' -k -a '(__tolvenix_letters)'
complete -c tolvenix -n '__tolvenix_at 2 ius' -k -a '(__tolvenix_paths files)'
complete -c tolvenix -n '__tolvenix_at 3 iu' -k -a '(__tolvenix_paths directories)'
