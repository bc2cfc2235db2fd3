#!/usr/bin/env bash
# The Linux suite under the compilers' sanitizers, each build in a folder of its own:
#   sanitizers.sh          both runs below
#   sanitizers.sh asan     AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer:
#                          the whole suite but for the checks that run none of our code
#   sanitizers.sh tsan     ThreadSanitizer: the tests of the database threads, the connections,
#                          the program's end, the watchdog and the monitoring endpoint
# Every finding ends its program at once; the reports are written to <build>/sanitizer-reports/
# (a program the tests start reports there too) and shown at the end, and any report fails the
# run. Suppressions, only for what lies inside Qt or the Firebird client, are in
# tests/sanitizers/, each with its reason.
#
# Folders and ports (the test servers use the port and the 16 after it), so that the runs can go
# beside the main build's suite (port 30535):
#   QUELVANE_ASAN_BUILD_DIR  (build-asan/)   QUELVANE_ASAN_TEST_PORT  (30575)
#   QUELVANE_TSAN_BUILD_DIR  (build-tsan/)   QUELVANE_TSAN_TEST_PORT  (30595)
# A port given is kept in the build's cache, as scripts/build.sh keeps the main build's.
# QUELVANE_SANITIZE_JOBS: tests run side by side (4); QUELVANE_BUILD_JOBS: compilers at once (one a core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-all}
case $which in all | asan | tsan) ;; *) echo "usage: sanitizers.sh [asan|tsan]" >&2; exit 2 ;; esac
bash "$root/scripts/setup.sh"
suppressions=$root/tests/sanitizers
jobs=${QUELVANE_SANITIZE_JOBS:-4}

# Checks that run none of our code under the sanitizer: the Windows syntax checks, the alerting
# rules, the systemd unit's check.
not_ours='^(windows_syntax|windows_syntax_qt5|promtool_rules|appliance)$'
# The login made without /dev/urandom preloads a library of its own, which the sanitizers'
# runtimes, wanting to be loaded first, do not allow.
preloaded='^tst_connections_no_entropy$'
# Where LeakSanitizer's tracer dies at most runs (below): the fault tests in a network namespace
# of their own, and the editor's frame under a window manager on an X server of its own.
leak_tracer_fails='^(tst_faults_network|tst_editorframe_.*)$'
tsan_tests=(tst_dbthread tst_connections tst_faults tst_monitoring tst_guard tst_watchdog tst_lookup)
tsan_run='^(tst_dbthread|tst_connections|tst_faults|tst_faults_network|tst_monitoring|tst_guard|tst_guard_lifecycle|tst_watchdog|tst_lookup)$'

source "$root/scripts/xvfb.sh"
start_xvfb

# configure <folder> <sanitizers> <default port> <port given>
configure() {
  local build=$1 sanitize=$2 default_port=$3 port=$4
  mkdir -p "$build"
  local ports=()
  if [ -n "$port" ]; then
    ports=(-DQUELVANE_TEST_PORT="$port")
  elif [ ! -f "$build/CMakeCache.txt" ]; then
    ports=(-DQUELVANE_TEST_PORT="$default_port")
  fi
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVANE_QT_MAJOR=6 \
        -DQUELVANE_SANITIZE="$sanitize" -DQUELVANE_BENCHMARKS=OFF "${ports[@]}" \
        > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
}

# build <folder> [target...]
build() {
  local build=$1
  shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  if ! cmake --build "$build" -j"${QUELVANE_BUILD_JOBS:-$(nproc)}" "${targets[@]}" > "$build/build.log" 2>&1; then
    grep -v -E '^\[ *[0-9]+%\]' "$build/build.log" >&2
    echo "sanitizer build failed: $build" >&2
    exit 1
  fi
  grep -E 'warning:' "$build/build.log" || true
}

# Shows the reports the run left; fails when there are any.
reports() {
  local dir=$1 name=$2
  if compgen -G "$dir/*" > /dev/null; then
    for f in "$dir"/*; do
      echo "=== $name report: $f"
      cat "$f"
    done
    echo "$name: $(ls "$dir" | wc -l) report(s) in $dir" >&2
    return 1
  fi
  echo "$name: no findings"
}

status=0

if [ "$which" = all ] || [ "$which" = asan ]; then
  build_dir=${QUELVANE_ASAN_BUILD_DIR:-$root/build-asan}
  configure "$build_dir" address,undefined 30575 "${QUELVANE_ASAN_TEST_PORT:-}"
  build "$build_dir"
  report_dir=$build_dir/sanitizer-reports
  rm -rf "$report_dir" && mkdir -p "$report_dir"
  asan_suite() {
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:log_path=$report_dir/asan:detect_stack_use_after_return=1:strict_init_order=1" \
    LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$report_dir/ubsan:suppressions=$suppressions/ubsan.supp" \
      ctest --test-dir "$build_dir" --output-on-failure "$@"
  }
  if ! asan_suite -j"$jobs" -E "$not_ours|$preloaded|$leak_tracer_fails"; then
    # LeakSanitizer's tracer reads every thread's dynamic TLS at the end, and now and then dies of
    # a segmentation fault on an entry that is no longer valid (GCC 12's runtime on glibc 2.36, in
    # programs that load libraries at run time): no finding, only a check not made. When that is all
    # the run reported, the failed tests run once more; the main build's suite has run them
    # already without a second chance, so a test that fails by itself is not hidden here.
    tracer_only=1
    for f in "$report_dir"/*; do
      grep -q 'LeakSanitizer has encountered a fatal error' "$f" && grep -q '^Tracer caught signal' "$f" || tracer_only=0
    done
    if [ "$tracer_only" = 1 ] && compgen -G "$report_dir/*" > /dev/null; then
      echo "sanitizers: LeakSanitizer's tracer died in $(ls "$report_dir" | wc -l) program(s), no finding; the failed tests once more" >&2
      mkdir -p "$build_dir/tracer-crashes" && mv "$report_dir"/* "$build_dir/tracer-crashes/"
      asan_suite --rerun-failed -j"$jobs" || status=1
    else
      status=1
    fi
  fi
  # There LeakSanitizer's tracer dies in most runs: the addresses and the undefined behaviour are
  # checked, the leaks by the same code's runs in tst_faults and in the window tests.
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:abort_on_error=0:log_path=$report_dir/asan:detect_stack_use_after_return=1:strict_init_order=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$report_dir/ubsan:suppressions=$suppressions/ubsan.supp" \
    ctest --test-dir "$build_dir" --output-on-failure -R "$leak_tracer_fails" || status=1
  reports "$report_dir" "AddressSanitizer/UndefinedBehaviorSanitizer" || status=1
fi

if [ "$which" = all ] || [ "$which" = tsan ]; then
  build_dir=${QUELVANE_TSAN_BUILD_DIR:-$root/build-tsan}
  configure "$build_dir" thread 30595 "${QUELVANE_TSAN_TEST_PORT:-}"
  build "$build_dir" quelvane quelvane-demo-db "${tsan_tests[@]}"
  report_dir=$build_dir/sanitizer-reports
  rm -rf "$report_dir" && mkdir -p "$report_dir"
  # Qt, glib and the Firebird client are not built with ThreadSanitizer: what their own calls into
  # the C library touch (memory Qt hands between its threads under locks of its own, which
  # ThreadSanitizer cannot see) is not checked; their locks and threads are followed all the same.
  # A process forked while threads run may start threads before it runs its program, which
  # ThreadSanitizer would end. The embedded Firebird engine holds more locks at once than the
  # lock-order check can count (it stops on a failed CHECK inside the engine): that check is off.
  TSAN_OPTIONS="halt_on_error=1:ignore_noninstrumented_modules=1:die_after_fork=0:detect_deadlocks=0:log_path=$report_dir/tsan:suppressions=$suppressions/tsan.supp" \
    ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" -R "$tsan_run|^fbserver_|^servers_on_loopback$" || status=1
  reports "$report_dir" "ThreadSanitizer" || status=1
fi

exit $status
