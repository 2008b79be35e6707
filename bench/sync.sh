#!/usr/bin/env bash
# Sync benchmark (local-change diff, first diff, merge and apply of pulled changes, state size and
# save, a chat reply stream). Prints its figures; not a test: it never fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/ui"
NO_COLOR=1 TZ=Asia/Shanghai npx vitest run --root "$root" --config "$root/bench/sync.config.mjs" --silent=false 2>&1 |
  sed -n '/^sync /,/^(machine load/p'
