#!/usr/bin/env bash
# Reminder-store benchmark (one schedule change's reminder work; the start over stored plans).
# Prints its figures; not a test: it never fails on a slow figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/ui"
NO_COLOR=1 TZ=Asia/Shanghai npx vitest run --root "$root" --config "$root/bench/reminders-store.config.mjs" --silent=false 2>&1 |
  sed -n '/^startReminders/,/^(machine load/p'
