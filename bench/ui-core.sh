#!/usr/bin/env bash
# UI-core benchmark (capture parsing, schedule hydration, save path, month-grid occurrences).
# Prints its figures; not a test: it never fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/ui"
NO_COLOR=1 TZ=Asia/Shanghai npx vitest run --root "$root" --config "$root/bench/ui-core.config.mjs" --silent=false 2>&1 |
  sed -n '/^parse 10,000/,/^(machine load/p'
