#!/usr/bin/env bash
# scripts/check-deps against scripts/setup's real lists and against lists that lose one
# package: the check must pass on the real lists and name the module and the package that
# is missing, and accept a package that a listed one depends on.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$root/scripts/setup" --list >"$scratch/required"
"$root/scripts/setup" --list-optional >"$scratch/optional"

failed=0
# run_case <name> <expected exit: 0|1> <required list> <optional list> <texts the output must hold...>
run_case() {
  local name="$1" expected="$2" required="$3" optional="$4"
  shift 4
  local output status
  output=$("$root/scripts/check-deps" --packages "$required" --optional "$optional" 2>&1)
  status=$?
  if [[ $status -ne $expected ]]; then
    echo "FAIL $name: exit $status, expected $expected"; echo "$output"; failed=1; return
  fi
  local text
  for text in "$@"; do
    if [[ "$output" != *"$text"* ]]; then
      echo "FAIL $name: output lacks '$text'"; echo "$output"; failed=1; return
    fi
  done
  echo "ok   $name"
}

without() {  # <list> <package> <out>
  grep -v -x "$2" "$1" >"$3"
}

without "$scratch/required" libtinyobjloader-dev "$scratch/no_tinyobj"
without "$scratch/optional" libbox2d-dev "$scratch/no_box2d"
without "$scratch/required" libegl-dev "$scratch/no_egl"
without "$scratch/required" libzstd-dev "$scratch/no_zstd"
{ cat "$scratch/optional"; echo libzstd-dev; } >"$scratch/optional_zstd"

run_case "the real lists" 0 "$scratch/required" "$scratch/optional" "installs all"
run_case "a required package removed" 1 "$scratch/no_tinyobj" "$scratch/optional" \
  "pkg-config module 'tinyobjloader'" "libtinyobjloader-dev, which scripts/setup does not install"
run_case "an optional peer removed" 1 "$scratch/required" "$scratch/no_box2d" \
  "find_package(box2d)" "libbox2d-dev, which scripts/setup does not install"
run_case "a package that a listed one depends on" 0 "$scratch/no_egl" "$scratch/optional" "installs all"
run_case "a required package listed as optional" 1 "$scratch/no_zstd" "$scratch/optional_zstd" \
  "pkg-config module 'libzstd'" "libzstd-dev is only in scripts/setup's optional list"
exit $failed
