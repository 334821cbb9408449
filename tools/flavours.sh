# The build flavours, each described once here; the scripts in tools/ source this file.
#   flavour_build NAME [TARGET...]
#       configures build/NAME as the flavour NAME and builds TARGETs (default: all);
#       the logs go to build/NAME.configure.log and build/NAME.build.log, and what
#       failed is printed. Returns non-zero on failure.
# The flavours:
#   native       the portable core, the plug-ins, the tools and their tests, with
#                AddressSanitizer and UndefinedBehaviorSanitizer
#   native-tsan  the same with ThreadSanitizer
#   fuzz         the fuzzers (clang, libFuzzer, with ASan and UBSan)
#   bench        the benchmarks and the native tools, Release
#   release      the native tools and plug-ins, Release
#   win64        the Windows x86_64 program, its plug-ins, its 32-bit helper and tests
#   win32        the Windows i686 program, its plug-ins and tests
# Sets top, build (MILARO_BUILD_DIR, default build/) and shared (MILARO_SHARED_DIR,
# default ../shared beside the checkout) for the script that sources it.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MILARO_BUILD_DIR:-$top/build}
shared=${MILARO_SHARED_DIR:-$top/../shared}

flavour_build() {
  local name=$1 args=() compilers=()
  shift
  case "$name" in
    native) args=(-DMILARO_SANITIZE=ON) ;;
    native-tsan) args=(-DMILARO_TSAN=ON) ;;
    fuzz) args=(-DMILARO_FUZZ=ON -DMILARO_SANITIZE=ON); compilers=(CC=clang CXX=clang++) ;;
    bench) args=(-DCMAKE_BUILD_TYPE=Release -DMILARO_BENCH=ON) ;;
    release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
    win64) args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-x86_64.cmake") ;;
    win32) args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake") ;;
    *) echo "flavour_build: no flavour $name" >&2; return 2 ;;
  esac
  mkdir -p "$build"
  env "${compilers[@]}" cmake -S "$top" -B "$build/$name" -G Ninja -Wno-dev \
    -DMILARO_SHARED_DIR="$shared" "${args[@]}" >"$build/$name.configure.log" 2>&1 ||
    { cat "$build/$name.configure.log" >&2; return 1; }
  ninja -C "$build/$name" "$@" >"$build/$name.build.log" 2>&1 ||
    { grep -E -A5 'error|FAILED' "$build/$name.build.log" | head -60 >&2; return 1; }
}
