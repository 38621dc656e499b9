#!/usr/bin/env bash
# tests/toolkit/update_snapshots.sh [build-dir]: rewrites the reference images of the window
# snapshot tests from the current build. Run it only after looking at the new pictures
# (build-dir/snapshot-actual holds what the last test run drew); the tests never do it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="${1:-$root/build}"
cmake --build "$dir" --target toolkit_render_test ui_message_box_test
export KELVANE_UPDATE_SNAPSHOTS=1
"$dir/tests/toolkit/toolkit_render_test" --gtest_filter='*MatchesReference*'
"$dir/tests/ui/ui_message_box_test" --gtest_filter='*Snapshot*'
git -C "$root" status --short tests/toolkit/snapshots tests/ui/snapshots
