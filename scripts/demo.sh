#!/usr/bin/env bash
# Runs wayforge on the example network (examples/moscow.ini) in a fresh
# output folder and prints where the outputs are:
#   OUT/esri    the default operation (7), ESRI shapefiles and tables
#   OUT/polish  operation 15 (7 plus Polish Format output) with ENUMERATE=Y,
#               so that readers that take 32-bit ids accept the file
# Each folder also holds the configuration used and the console output.
#
# Usage: scripts/demo.sh WAYFORGE_EXECUTABLE OUTPUT_FOLDER
# It builds nothing; `make demo` builds wayforge first.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "Usage: $0 WAYFORGE_EXECUTABLE OUTPUT_FOLDER" >&2
  exit 2
fi
if [ ! -x "$1" ] || [ -d "$1" ]; then
  echo "demo: $1 is not an executable - build wayforge first (make build)." >&2
  exit 1
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
examples="$repo/examples"
wayforge="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
mkdir -p "$2"
out="$(cd "$2" && pwd)"

# The example configuration names its files relative to examples/, and
# wayforge reads them relative to the folder it runs in; the copy in the
# output folder names them with absolute paths instead.
examples_in_sed="$(printf '%s' "$examples" | sed -e 's/[\\|&]/\\&/g')"
write_config() {  # ENUMERATE value, target file
  sed -e "s|^TYPETRANSLATION=moscow/|TYPETRANSLATION=$examples_in_sed/moscow/|" \
      -e "s|^FILE=moscow/|FILE=$examples_in_sed/moscow/|" \
      -e "s|^CONNECTIONFILE=moscow/|CONNECTIONFILE=$examples_in_sed/moscow/|" \
      -e "s|^ENUMERATE=.*|ENUMERATE=$1|" \
      "$examples/moscow.ini" > "$2"
}

run() {  # folder, ENUMERATE value, operation (empty: the default)
  local folder="$out/$1"
  rm -rf "$folder"
  mkdir -p "$folder"
  write_config "$2" "$folder/moscow.ini"
  echo "== wayforge moscow.ini${3:+ $3} (in $folder)"
  local status=0
  (cd "$folder" && "$wayforge" moscow.ini ${3:+"$3"} > console.txt) || status=$?
  # The last lines of the console, without the progress percentages.
  tr '\r' '\n' < "$folder/console.txt" | sed -e 's/^[0-9]*%//' | grep -v '^$' | tail -n 12
  if [ "$status" -ne 0 ]; then
    echo "demo: wayforge ended with exit status $status - see $folder/console.txt" >&2
    exit "$status"
  fi
}

run esri N ""
run polish Y 15

echo
echo "Demo outputs:"
echo "  ESRI shapefiles and tables: $out/esri"
echo "  Polish Format file:         $out/polish/processed_line.mp"
echo "  (console output of each run: console.txt in its folder)"
