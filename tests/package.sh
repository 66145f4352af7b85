#!/usr/bin/env bash
# The Debian package as a user builds it: dpkg-buildpackage -b -us -uc on a
# copy of the tree (the package lands beside the tree it is built from,
# here a scratch folder), lintian without errors, then the package unpacked
# into a scratch root with dpkg -x, where the installed files are checked
# and the installed sample job is run on the installed promsim, as for
# cmake --install (tests/e2e/install.sh does both).
set -uo pipefail
export LC_ALL=C.UTF-8
source_dir=$(cd "${VELM_SOURCE_DIR:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in dpkg-buildpackage lintian fakeroot dh; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL $tool is missing (scripts/deps.sh test installs it)"
        exit 1
    fi
done

# The tree as git has it (no build folders), or as it stands without git.
tree=$work/velm
mkdir -p "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 -I{} sh -c '[ -e "{}" ] && cp --parents -a "{}" "$0"' "$tree")
else
    (cd "$source_dir" && tar --exclude='./build*' --exclude='./obj-*' -cf - .) | (cd "$tree" && tar -xf -)
fi

# At the machine's core count (debhelper builds one file at a time unless told).
if ! (cd "$tree" && dpkg-buildpackage -b -us -uc -j"$(nproc 2>/dev/null || echo 2)") >"$work/build.log" 2>&1; then
    echo "FAIL dpkg-buildpackage"
    tail -40 "$work/build.log"
    exit 1
fi
deb=$(ls "$work"/velm_*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
    echo "FAIL dpkg-buildpackage made no .deb"
    tail -20 "$work/build.log"
    exit 1
fi
echo "ok   dpkg-buildpackage made $(basename "$deb")"

failures=0
lintian_out=$(lintian "$deb" 2>&1)
if grep -q '^E:' <<<"$lintian_out"; then
    echo "FAIL lintian reports errors:"
    grep '^E:' <<<"$lintian_out"
    failures=1
else
    echo "ok   lintian without errors"
    if [ -n "$lintian_out" ]; then sed 's/^/       lintian: /' <<<"$lintian_out"; fi
fi

# Without bash-completion nothing completes: the package asks for it.
if dpkg-deb -f "$deb" Recommends | grep -qw bash-completion; then echo "ok   Recommends: bash-completion"; else
    echo "FAIL Recommends: $(dpkg-deb -f "$deb" Recommends)"
    failures=1
fi

root=$work/root
dpkg -x "$deb" "$root"
VELM_PREFIX=$root/usr VELM_SOURCE_DIR=$source_dir bash "$source_dir/tests/e2e/install.sh" || failures=1
[ "$failures" -eq 0 ] || exit 1
echo "package checks passed"
