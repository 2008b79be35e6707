#!/usr/bin/env bash
# Assistant benchmark (turn context and system prompt, the seven-day list over a long horizon,
# the item tool's whole-horizon query and an update that searches every title, the slot tool's delete,
# the visible-text guard). Prints its figures; not a test: it never fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/ui"
NO_COLOR=1 TZ=Asia/Shanghai npx vitest run --root "$root" --config "$root/bench/agent.config.mjs" --silent=false 2>&1 |
  sed -n '/^context + prompt/,/^(machine load/p'
