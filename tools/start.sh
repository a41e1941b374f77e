#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the launcher and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup.sh"
bash "$here/tools/build.sh"
exec "$here/build/kivo-launcher"
