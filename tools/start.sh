#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the launcher and starts it. On a machine that is
# set up, the set-up and the build check do nothing and need no network.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup.sh"
bash "$here/tools/build.sh"
exec "$here/build/kivo-launcher"
