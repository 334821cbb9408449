#!/usr/bin/env bash
# Sets up what is missing, builds every flavour and runs every test:
#   native Linux with AddressSanitizer and UndefinedBehaviorSanitizer,
#   Windows x86_64 under wine64 in Xvfb (code page 932),
#   Windows i686 under a 32-bit Wine in user-mode emulation (this kernel runs no
#   32-bit code; the runner is kept beside the checkout, in ../shared/tools/i686), which
#   also runs the x86_64 program's 32-bit plug-in helper.
# Ends with one line "N passed, N failed, N skipped"; a test is skipped when what it
# needs beside the checkout is absent (the conformance suites in ../shared/testdata).
set -uo pipefail
# The build flavours, and top, build and shared (the test data and tools beside the
# checkout, which may be absent: their tests are then skipped).
source "$(dirname "${BASH_SOURCE[0]}")/flavours.sh"

"$top/tools/setup.sh" || { echo "setup failed"; exit 1; }

passed=0
failed=0
skipped=0
failures=()

configure_and_build() {  # configure_and_build FLAVOUR
  echo "== build $1"
  flavour_build "$1" 2>&1
}

# run_ctest NAME [ctest args...]: adds its counts to the totals. CTest counts a
# skipped test among the passed ones; it lists it as "N - NAME (Skipped)".
run_ctest() {
  local name=$1
  shift
  echo "== test $name"
  local log="$build/$name.ctest.log"
  (cd "$build/$name" && ctest --output-on-failure "$@") 2>&1 | tee "$log" | grep -vE '^\s+Start|^[0-9]+/[0-9]+ Test' || true
  local total fails skips
  if grep -q 'No tests were found' "$log"; then return; fi
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  fails=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  if [ -z "$total" ]; then
    failed=$((failed + 1)); failures+=("$name: ctest did not finish"); return
  fi
  skips=$(grep -cE '^\s+[0-9]+ - .* \(Skipped\)$' "$log")
  passed=$((passed + total - fails - skips))
  failed=$((failed + fails))
  skipped=$((skipped + skips))
  [ "$fails" -eq 0 ] || failures+=("$name: $fails failed")
}

mkdir -p "$build"
if configure_and_build native; then
  run_ctest native -j "$(nproc)"
else
  failed=$((failed + 1)); failures+=("native: build failed")
fi

# The thread stress tests again under ThreadSanitizer (tests labelled "tsan").
if configure_and_build native-tsan; then
  run_ctest native-tsan -L tsan
else
  failed=$((failed + 1)); failures+=("native-tsan: build failed")
fi

# Each fuzzer for a short, bounded time (tools/fuzz.sh runs them longer by hand).
echo "== fuzz"
if "$top/tools/fuzz.sh" "${MILARO_FUZZ_SECONDS:-20}"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); failures+=("fuzz: a fuzzer did not build or found a fault (see build/fuzz)")
fi

# Benchmarks are built (not run) so that they keep compiling.
if configure_and_build bench; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); failures+=("bench: build failed")
fi

# 32-bit Windows programs run under a 32-bit Wine through the runner kept beside the
# checkout (user-mode emulation: this kernel runs no 32-bit code): the i686 build's
# tests, and the x86_64 build's plug-in helper. What the runner needs is installed the
# first time (as root), and the system is told to hand 32-bit programs to the emulator
# (binfmt_misc), so that the 64-bit Wine can start the helper. Without the runner
# those tests are skipped.
runner32=$shared/tools/i686/run-i686.sh
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
setup_runner32() {
  [ -x "$runner32" ] || return 0
  local p missing=0 qemu
  for p in wine32:i386 wine32-preloader:i386 gcc-multilib qemu-user-static; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing=1
  done
  # A qemu before 8 cannot give a 32-bit process a block of 64 MB; the set-up installs
  # a newer one.
  qemu=$(/usr/bin/qemu-i386-static --version 2>/dev/null | sed -n 's/.*version \([0-9]*\).*/\1/p')
  if [ $missing -ne 0 ] || [ "${qemu:-0}" -lt 8 ]; then
    echo "== set up the 32-bit runner"
    as_root "$runner32" --setup || return 1
  fi
  grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null || as_root "$runner32" --binfmt
}
if ! setup_runner32; then
  failed=$((failed + 1)); failures+=("the 32-bit runner could not be set up")
fi

if configure_and_build win64; then
  run_ctest win64
else
  failed=$((failed + 1)); failures+=("win64: build failed")
fi

if configure_and_build win32; then
  started=$SECONDS
  run_ctest win32
  echo "== win32 tests took $((SECONDS - started)) s"
else
  failed=$((failed + 1)); failures+=("win32: build failed")
fi

for f in "${failures[@]}"; do echo "FAILED: $f"; done
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
