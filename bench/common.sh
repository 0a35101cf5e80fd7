# Sourced by the benchmark scripts: BUILD_DIR's duvo686 with its driver and font copied into a
# directory of the run's own, made current and removed (with any job still running) at exit.
# Sets build, work and hz (clock ticks a second); ticks PID: CPU ticks (user + system) of a process.
bench_workdir() {
  build="$(cd "${1:-build}" && pwd)"
  work="$(mktemp -d)"
  trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
  cp "$build/duvo686" "$build/bgi256.bgi" "$build/cours16.fnt" "$work/"
  cd "$work"
  hz=$(getconf CLK_TCK)
}
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
