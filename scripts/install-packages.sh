#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    # Where sudo can neither go on without a password nor ask for one (there is
    # no terminal), it would end with a terse complaint of its own: say instead
    # what the user can do.
    if ! command -v sudo >/dev/null || { ! sudo -n true 2>/dev/null && ! (: </dev/tty) 2>/dev/null; }; then
        cat >&2 <<MESSAGE
$0: installing packages needs root rights, and sudo cannot ask for a password
without a terminal. Run this script as root, or from a terminal as a user who may
use sudo, or have the packages listed in .ci/packages installed:

    apt-get install $(tr '\n' ' ' <.ci/packages)
MESSAGE
        exit 1
    fi
    sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q $(cat .ci/packages)
