#!/usr/bin/env bash
# The folders of src are layers, and an include only points down: a file may
# include headers of its own layer and of the layers below it, never of one
# above. The order, lowest first, is written here and nowhere else.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

layers=(base platform log net verify pipeline window main)

rank_of() {
    local i
    for i in "${!layers[@]}"; do
        if [ "${layers[$i]}" = "$1" ]; then
            echo "$i"
            return
        fi
    done
    echo -1
}

upward=0
cd "$root/src"
for layer in */; do
    layer=${layer%/}
    rank=$(rank_of "$layer")
    if [ "$rank" -lt 0 ]; then
        echo "src/$layer is in no layer: add it to the order in scripts/check-layers.sh"
        upward=1
        continue
    fi
    while IFS=: read -r file line included; do
        target=${included%%/*}
        target_rank=$(rank_of "$target")
        if [ "$target_rank" -gt "$rank" ]; then
            echo "src/$file:$line: $layer includes $included, of the higher layer $target"
            upward=1
        fi
    done < <(grep -rnoE '^#include "[a-z_]+/[^"]+"' "$layer" | sed -E 's/#include "([^"]+)"/\1/')
done

if [ "$upward" -ne 0 ]; then
    echo "layers: an include points up (order, lowest first: ${layers[*]})"
    exit 1
fi
echo "layers: every include points down (${layers[*]})"
