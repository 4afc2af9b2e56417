#!/bin/bash
# cmake --install into a fresh prefix: the installed kelvra-cli finds its
# shipped data in share/kelvra and works from any folder.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
cli=$prefix/bin/kelvra-cli
test -x "$cli" || { echo "no bin/kelvra-cli installed"; exit 1; }
test -f "$prefix/share/kelvra/EvalFunc/Russian/Russian.eng" || { echo "no parameter files"; exit 1; }
test -f "$prefix/share/kelvra/Ballots/2move.ksd" || { echo "no ballots"; exit 1; }
cd /
where=$(KELVRA_HOME= XDG_DATA_HOME="$prefix/user" "$cli" config --where)
echo "$where"
grep -qx "shipped data $prefix/share/kelvra" <<< "$where" || { echo "shipped data not found"; exit 1; }
# The installed program reads its parameter files (an evaluation needs them).
"$cli" eval --type russian > /dev/null
echo "installed program works"
