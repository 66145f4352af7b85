#!/usr/bin/env bash
# The layering check over the #include lines of the sources. Each folder is
# one library and includes only from its own layer and the ones below it:
#   platform <- common <- data <- link <- ops <- ui <- front ends <- driver
# The front ends (batch, menus, jobs) stand side by side: none includes
# another, and they reach the programmer and the files through ops/, not
# link/ or data/ (the exceptions below are what is still to move).
# sim (the programmer simulator) stands on platform and common only (the
# one-line jobs may include it: the command line's -P sim runs the model), and
# platform/testsupport (pty, processes, CPU time and file faults for tests
# and the simulator, a library velm does not link) on platform only; no
# layer of velm may include it. The tests may include anything. It fails on an include
# from a layer above, on an include of a folder that is no layer, and on
# any loop of includes between the modules of the tree (a module is a .cpp
# with its .h: two modules that include each other, or a longer ring), and
# on two source files of one name anywhere in the tree.
# Usage: scripts/layers.sh [source folder]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

layers=(platform common data link ops ui batch menus jobs driver)
declare -A rank
rank=([platform]=0 [common]=1 [data]=2 [link]=3 [ops]=4 [ui]=5 [batch]=6 [menus]=6 [jobs]=6 [driver]=7)
frontends=" batch menus jobs "
# What a front end still includes from link/ or data/ itself: "file header"
# pairs, to be emptied as ops/ takes them over.
exceptions=$(cat <<'LIST'
jobs/cli.cpp data/filekind.h
jobs/cli.cpp data/objfile.h
jobs/jobs.cpp data/filekind.h
jobs/jobs.cpp data/objfile.h
jobs/jobs.cpp data/objwriter.h
jobs/jobs.cpp data/ramimage.h
LIST
)
# What the folders outside the layer order may include.
declare -A allowed=([sim]="platform common sim" [platform/testsupport]="platform")
support="platform/testsupport/"

failed=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

for folder in "${layers[@]}" sim platform/testsupport; do
  [ -d "$folder" ] || continue
  for file in "$folder"/*.cpp "$folder"/*.h; do
    [ -e "$file" ] || continue
    module="$folder/$(basename "${file%.*}")"
    while IFS= read -r line; do
      number="${line%%:*}"
      target=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$line")
      to="${target%%/*}"
      [ "$to" = "$target" ] && continue  # a file beside it, no folder
      if [ "${target#"$support"}" != "$target" ] && [ "$folder" != sim ] && [ "$folder" != platform/testsupport ]; then
        echo "$file:$number: $folder may not include the test support $target" >&2
        failed=1
      elif [ -n "${allowed[$folder]:-}" ]; then
        if ! grep -qw -- "$to" <<<"${allowed[$folder]}"; then
          echo "$file:$number: $folder may not include $target" >&2
          failed=1
        fi
      elif [ "$folder" = jobs ] && [ "$to" = sim ]; then
        :  # the command line's -P sim: the programmer model in-process
      elif [ -z "${rank[$to]:-}" ]; then
        echo "$file:$number: $target is in no layer below $folder" >&2
        failed=1
      elif [ "${rank[$to]}" -gt "${rank[$folder]}" ]; then
        echo "$file:$number: $folder includes $target from the layer above it" >&2
        failed=1
      elif [ "${frontends#* $folder }" != "$frontends" ] && [ "$to" != "$folder" ] \
           && [ "${frontends#* $to }" != "$frontends" ]; then
        echo "$file:$number: the front end $folder includes $target of another front end" >&2
        failed=1
      elif [ "${frontends#* $folder }" != "$frontends" ] && { [ "$to" = link ] || [ "$to" = data ]; } \
           && ! grep -qxF -- "$file $target" <<<"$exceptions"; then
        echo "$file:$number: the front end $folder includes $target: its exchanges go through ops/" >&2
        failed=1
      fi
      included="${target%.*}"
      [ "$included" != "$module" ] && echo "$module $included" >>"$edges"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
  done
done

# One name per source file across the folders: a name tells the file.
folders=()
for folder in "${layers[@]}" sim tests; do [ -d "$folder" ] && folders+=("$folder"); done
twice=$(find "${folders[@]}" \( -name '*.cpp' -o -name '*.h' \) -not -path '*/corpus/*' -printf '%f\n' | sort | uniq -d)
if [ -n "$twice" ]; then
  for name in $twice; do
    echo "$(find "${folders[@]}" -name "$name" -not -path '*/corpus/*' | sort | tr '\n' ' '): one name for two files" >&2
  done
  failed=1
fi

# tsort names the modules of a loop when it finds one.
if ! tsort "$edges" >/dev/null 2>"$edges.loop"; then
  echo "modules that include each other in a loop:" >&2
  grep -v 'input contains a loop' "$edges.loop" | sed 's/^tsort: /  /' >&2
  failed=1
fi
rm -f "$edges.loop"

if [ "$failed" -ne 0 ]; then
  echo "layering check failed" >&2
  exit 1
fi
echo "layering check passed"
