#!/usr/bin/env bash
# Applies each one-line mutation of a table, one at a time, to a scratch
# copy of the tree, builds it and runs the suite: a mutant the suite does
# not notice is a fault the tests would let through. The working tree is
# only read.
#   scripts/mutants.sh                   every row, the whole suite
#   scripts/mutants.sh --tests REGEX     only the tests ctest -R REGEX selects
#   scripts/mutants.sh --rows TEXT       only rows whose file path holds TEXT
#   scripts/mutants.sh --check-system    also compare listings of /dev, /etc
#                                        and $HOME before the run and after
#                                        each mutant
#   scripts/mutants.sh --table FILE      another table (default scripts/mutants.txt)
#   scripts/mutants.sh --keep            leave the scratch copy for a look
#   scripts/mutants.sh --stale           only list the rows whose text is
#                                        gone from the tree; build nothing
# The table has one row a line, four fields apart by tabs: file, text to
# find (it must occur exactly once in the file), what replaces it, and why
# the suite must catch it. In the two texts \n stands for a line break, \t
# for a tab and \\ for a backslash. A reason starting "equivalent:" marks a
# mutant that changes nothing a user can see; it is run and reported apart.
# Exit status: 0 when every row applied, every mutant not marked equivalent
# was caught, no equivalent one was and, with --check-system, nothing
# changed; 1 otherwise.
set -euo pipefail

tests=""
rows=""
check_system=false
table=$(dirname "$0")/mutants.txt
keep=false
stale_only=false
while [ $# -gt 0 ]; do
    case "$1" in
        --tests) tests=$2; shift 2 ;;
        --rows) rows=$2; shift 2 ;;
        --check-system) check_system=true; shift ;;
        --table) table=$2; shift 2 ;;
        --keep) keep=true; shift ;;
        --stale) stale_only=true; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
[ -f "$table" ] || { echo "no table: $table" >&2; exit 2; }
table=$(cd "$(dirname "$table")" && pwd)/$(basename "$table")
cd "$(dirname "$0")/.."
tree=$PWD

bad_rows=$(awk -F'\t' '!/^#/ && NF > 0 && (NF != 4 || $1 == "" || $2 == "" || $4 == "") \
                       { print FILENAME ":" NR }' "$table")
if [ -n "$bad_rows" ]; then
    echo "rows without four tab-separated fields: $bad_rows" >&2
    exit 2
fi

# Perl that reads the two texts from FIND and INTO into $f and $i.
unescape='my ($f, $i) = map { s/\\([\\nt])/$1 eq "n" ? "\n" : $1 eq "t" ? "\t" : "\\"/ger }
                          $ENV{FIND}, $ENV{INTO} // "";'

# How often a row's text occurs in the file under root.
occurrences() {
    local target=$1/$2
    [ -f "$target" ] || { echo 0; return; }
    FIND=$3 perl -0777 -ne "$unescape"' print scalar(() = /\Q$f\E/g)' "$target"
}

if $stale_only; then
    stale=0
    while IFS=$'\t' read -r -u 3 file find into why; do
        case "$file" in ''|'#'*) continue ;; esac
        count=$(occurrences "$tree" "$file" "$find")
        [ "$count" = 1 ] && continue
        echo "STALE     $file: $find (found $count times)"
        stale=$((stale + 1))
    done 3<"$table"
    echo "$stale stale rows"
    [ $stale -eq 0 ]
    exit
fi

scripts/install-deps.sh test
scratch=$(mktemp -d /tmp/corvella-mutants.XXXXXX)
cleanup() { $keep && echo "scratch copy kept: $scratch" || rm -rf "$scratch"; }
trap cleanup EXIT

# The tree as it stands, uncommitted changes included, build folders left out.
src=$scratch/tree
mkdir "$src"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
build=$scratch/build
jobs=$(nproc)

# Device nodes' times change as terminals are used: for everything but
# regular files only the kind, mode and owner are compared.
system_listing() {
    find /dev /etc "$HOME" -xdev -path /dev/pts -prune -o \
         ! -type f -printf '%y %M %u:%g %p\n' -o -type f -printf '%y %M %u:%g %s %T@ %p\n' \
         2>/dev/null | LC_ALL=C sort
}

# A mutant may loop for ever: no test of the unchanged tree takes a tenth
# of the timeout.
run_suite() {
    local args=(--test-dir "$build" --parallel "$jobs" --timeout 60 --stop-on-failure)
    [ -n "$tests" ] && args+=(-R "$tests")
    ctest "${args[@]}" >"$scratch/ctest.log" 2>&1 </dev/null
}

build_tree() { cmake --build "$build" --parallel "$jobs" >"$scratch/build.log" 2>&1 </dev/null; }

cmake -S "$src" -B "$build" -DCORVELLA_TESTS=ON -DCORVELLA_INTEROP_TESTS=ON >/dev/null
$check_system && system_listing >"$scratch/system.before"
build_tree || { cat "$scratch/build.log"; echo "the unchanged tree does not build" >&2; exit 1; }
run_suite || { cat "$scratch/ctest.log"; echo "the unchanged tree fails its tests" >&2; exit 1; }

system_changed() {
    $check_system || return 1
    system_listing >"$scratch/system.after"
    if ! diff "$scratch/system.before" "$scratch/system.after" >"$scratch/system.diff"; then
        cat "$scratch/system.diff"
        cp "$scratch/system.after" "$scratch/system.before"
        return 0
    fi
    return 1
}

caught=0
survived=0
equivalent_survived=0
equivalent_caught=0
broken=0
changed_system=0
survivors=()
if system_changed; then
    echo "the system changed during the run of the unchanged tree"
    changed_system=$((changed_system + 1))
fi
# The table on its own descriptor: what runs inside the loop may read stdin.
while IFS=$'\t' read -r -u 3 file find into why; do
    case "$file" in ''|'#'*) continue ;; esac
    [ -n "$rows" ] && [[ "$file" != *"$rows"* ]] && continue
    row="$file: $find -> $into"
    target=$src/$file
    count=$(occurrences "$src" "$file" "$find")
    if [ "$count" != 1 ]; then
        echo "STALE     $row (found $count times)"
        broken=$((broken + 1))
        continue
    fi
    cp -p "$target" "$scratch/original"
    FIND=$find INTO=$into perl -0777 -pi -e "$unescape"' s/\Q$f\E/$i/' "$target"
    if ! build_tree; then
        echo "NO BUILD  $row"
        broken=$((broken + 1))
        outcome=none
    elif run_suite; then
        outcome=survived
    else
        outcome=caught
    fi
    # A copy, not a move back: its new time makes the next build see it.
    cp "$scratch/original" "$target"
    touch "$target"
    if [[ "$why" == equivalent:* ]]; then
        case $outcome in
            survived) equivalent_survived=$((equivalent_survived + 1)); echo "equal     $row" ;;
            caught) equivalent_caught=$((equivalent_caught + 1)); echo "EQUAL BUT CAUGHT $row" ;;
        esac
    else
        case $outcome in
            survived)
                survived=$((survived + 1))
                survivors+=("$row  ($why)")
                echo "SURVIVED  $row"
                ;;
            caught) caught=$((caught + 1)); echo "caught    $row" ;;
        esac
    fi
    if system_changed; then
        echo "the system changed while this mutant ran: $row"
        changed_system=$((changed_system + 1))
    fi
done 3<"$table"
build_tree || true  # leaves the scratch build as the tree is, for --keep

echo
if [ ${#survivors[@]} -gt 0 ]; then
    echo "Survivors:"
    printf '  %s\n' "${survivors[@]}"
fi
[ $broken -gt 0 ] && echo "$broken rows stale or not building: keep the table current"
echo "equivalent: $equivalent_survived survived, $equivalent_caught caught"
$check_system && echo "system listings changed $changed_system times"
echo "$caught caught, $survived survived"
[ $equivalent_caught -gt 0 ] && echo "a mutant marked equivalent was caught: its reason is wrong"
[ $((survived + broken + equivalent_caught + changed_system)) -eq 0 ]
