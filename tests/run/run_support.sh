# What the tests of the installed product share, sourced first: a scratch folder that
# goes at the end with every program listed in `pids`, `fail` (which shows the output
# gathered in $scratch/out), a registry and runtime folder of their own, no display, and
# `install_build` (the build installed into $home as the run command installs it).
#
# Needs: build (the build folder).
set -uo pipefail
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$scratch/out" ] && sed 's/^/  output: /' "$scratch/out" >&2
  exit 1
}

home=$scratch/home
export QUOLVANIX_REGISTRY=$scratch/registry
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

install_build() {
  cmake --install "$build" --prefix "$home" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "the install failed"; }
}
