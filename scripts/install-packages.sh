#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need and
# that are not installed yet. When every one is there, it ends at once, without
# asking for rights.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
while read -r package; do
    [ -n "$package" ] || continue
    # One line per installed architecture of the package; none when dpkg has
    # never heard of it.
    status=$(dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null || true)
    grep -qx installed <<<"$status" || missing+=("$package")
done <.ci/packages
[ "${#missing[@]}" -gt 0 ] || exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    # Where sudo can neither go on without a password nor ask for one (there is
    # no terminal), it would end with a terse complaint of its own: say instead
    # what the user can do.
    if ! command -v sudo >/dev/null || { ! sudo -n true 2>/dev/null && ! (: </dev/tty) 2>/dev/null; }; then
        cat >&2 <<MESSAGE
$0: these packages are missing: ${missing[*]}
Installing them needs root rights, and sudo cannot ask for a password without a
terminal. Run this script as root, or from a terminal as a user who may use
sudo, or have them installed:

    apt-get install ${missing[*]}
MESSAGE
        exit 1
    fi
    sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q "${missing[@]}"
