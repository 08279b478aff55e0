#!/usr/bin/env bash
# Builds the linux64 preset and renders the preview images through the host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset linux64 >/dev/null
cmake --build --preset linux64
B=build/linux64
"$B/host/shaderhost" info "$B/plugins/tintaxis.cdl64/tintaxis.cdl64"
"$B/host/shaderhost" info "$B/plugins/zarn_tintaxis.xdl64/zarn_tintaxis.xdl64"
"$B/host/shaderhost" render "$B/plugins/tintaxis.cdl64/tintaxis.cdl64" -o preview.png --samples 4
"$B/host/shaderhost" render "$B/plugins/tintaxis.cdl64/tintaxis.cdl64" -o preview-turbulence.png --samples 5 \
  --object sphere --set TINTAXIS_SPACE=TINTAXIS_SPACE_WORLD --set TINTAXIS_TURB_STRENGTH=0.6 \
  --set "TINTAXIS_GRADIENT_X=0:1,0.45,0.1;1:0.1,0.2,0.8" --set "TINTAXIS_GRADIENT_Y=0:1,1,1;1:0.3,0.9,0.5" \
  --set TINTAXIS_MODE=TINTAXIS_MODE_AVERAGE
