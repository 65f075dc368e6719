# Sourced first by each script that takes a CASE. "SCRIPT --list" prints the
# script's cases, one a line with its tags, for CMake to register a test for
# each: the case lines of the script's opening comment are the one list.
# A case line is "#   NAME [TAG ...]  what it checks", or several names
# with a comma between them and one description; continuation lines are
# indented further. Tags: may_skip (the case ends with 77 where this machine
# cannot set it up), win32 or win64 (it runs in that prefix alone), serial
# (no other test runs beside it: a case that must stop a process at a given
# moment, which a loaded machine makes it miss), and any
# other that the CMake list knows (an environment of its own).
if [ "${1-}" = --list ]; then
    awk 'NR > 1 && !/^#/ { exit }
         /^#   [a-z0-9_]/ {
             rest = substr($0, 5)
             while (match(rest, /^[a-z0-9_]+/)) {
                 name = substr(rest, 1, RLENGTH)
                 rest = substr(rest, RLENGTH + 1)
                 tags = ""
                 if (match(rest, /^ \[[^]]*\]/)) {
                     tags = " " substr(rest, 3, RLENGTH - 3)
                     rest = substr(rest, RLENGTH + 1)
                 }
                 print name tags
                 if (substr(rest, 1, 2) != ", ") break
                 rest = substr(rest, 3)
             }
         }' "$0"
    exit 0
fi
