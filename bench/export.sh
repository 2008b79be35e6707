#!/usr/bin/env bash
# Export benchmark (ZIP writer, iCalendar text). Prints its figures; never fails on a slow one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/ui"
NO_COLOR=1 TZ=Asia/Shanghai npx vitest run --root "$root" --config "$root/bench/export.config.mjs" --silent=false 2>&1 |
  sed -n '/^buildZip/,/^(machine load/p'
