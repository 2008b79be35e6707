#!/usr/bin/env bash
# Record-stores benchmark (chat hydration, save and trimming; focus tick and statistics; habit
# streaks). Prints its figures; not a test: it never fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/ui"
NO_COLOR=1 TZ=Asia/Shanghai npx vitest run --root "$root" --config "$root/bench/stores.config.mjs" --silent=false 2>&1 |
  sed -n '/^chat hydrate/,/^(machine load/p'
