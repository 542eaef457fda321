#!/usr/bin/env bash
# Runs wayforge on the example network in a fresh output folder.
set -euo pipefail
echo "The demo network is not there yet."
exit 0
