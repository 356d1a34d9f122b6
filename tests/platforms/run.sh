#!/usr/bin/env bash
# Builds velmorn for another platform and compares it with a native build
# by the differential comparison (tests/differential/compare.py): exit
# status, standard output, standard error and rnz bytes, over generated
# inputs, the fuzzer's seeds, the test fixtures and the examples.
#
#   i686   32-bit x86 (Debian g++-i686-linux-gnu), configured as the README
#          builds, with CXX set; run natively. Also sparse files over 2 GiB
#          and over 4 GiB (large_files.py).
#   s390x  64-bit big-endian IBM Z (g++-s390x-linux-gnu), configured with
#          cmake/toolchains/s390x-linux-gnu.cmake; run under qemu-user
#          (qemu-user-static).
#
# Usage: tests/platforms/run.sh PLATFORM [--reference BINARY] [--build-dir DIR] [--count N]
#   --reference  the native velmorn to compare with (default build/velmorn)
#   --build-dir  where to build (default build-PLATFORM in the repository)
#   --count      generated inputs (default 400)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)

usage() {
  echo "usage: tests/platforms/run.sh i686|s390x [--reference BINARY] [--build-dir DIR] [--count N]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
platform=$1
shift
reference=$top/build/velmorn
build_dir=
count=400
while [ $# -gt 0 ]; do
  case $1 in
    --reference) [ $# -ge 2 ] || usage; reference=$2; shift 2 ;;
    --build-dir) [ $# -ge 2 ] || usage; build_dir=$2; shift 2 ;;
    --count) [ $# -ge 2 ] || usage; count=$2; shift 2 ;;
    *) usage ;;
  esac
done
build_dir=${build_dir:-$top/build-$platform}
if [ ! -x "$reference" ]; then
  echo "platforms: no native velmorn at $reference; build it first (cmake -S . -B build && cmake --build build)" >&2
  exit 1
fi

# Only velmorn: the tests and velmorn-view would need GoogleTest and
# libpng built for the target.
only_velmorn=(-DVELMORN_TESTS=OFF -DVELMORN_WEB=OFF -DVELMORN_BENCH=OFF)
case $platform in
  i686)
    # As the README builds, with only the compiler named: CMake finds by
    # itself that this compiler needs SSE2 for exact double arithmetic.
    CXX=i686-linux-gnu-g++ cmake -S "$top" -B "$build_dir" "${only_velmorn[@]}"
    run=("$build_dir/velmorn")
    machine="Intel 80386"
    ;;
  s390x)
    cmake -S "$top" -B "$build_dir" --toolchain "$top/cmake/toolchains/s390x-linux-gnu.cmake" "${only_velmorn[@]}"
    qemu=$(command -v qemu-s390x-static || command -v qemu-s390x) || {
      echo "platforms: qemu-s390x-static not found (Debian: qemu-user-static)" >&2
      exit 1
    }
    run=("$qemu" -L /usr/s390x-linux-gnu "$build_dir/velmorn")
    machine="IBM S/390"
    ;;
  *) usage ;;
esac
cmake --build "$build_dir" -j"$(nproc)" --target velmorn
described=$(file -b "$build_dir/velmorn")
echo "built: $described"
# A velmorn for the host would compare equal and prove nothing.
if [[ $described != *"$machine"* ]]; then
  echo "platforms: $build_dir/velmorn is not built for $platform ($machine)" >&2
  exit 1
fi
# i686 runs here, so the static PIE check can run and must pass, as it
# does for the native build.
if [ "$platform" = i686 ] && [[ $described != *"static-pie linked"* ]]; then
  echo "platforms: the i686 velmorn is not a static PIE" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$top/tests/differential/make_inputs.py" --count "$count" "$work/inputs"
echo "reference: $reference"
echo "candidate: ${run[*]}"
python3 "$top/tests/differential/compare.py" --reference "$reference" --candidate "$(printf '%q ' "${run[@]}")" \
  "$work/inputs" "$top/fuzz/seeds" "$top"/tests/fixtures/*.bmp "$top"/examples/*.bmp

if [ "$platform" = i686 ]; then
  python3 "$here/large_files.py" --reference "$reference" --candidate "$(printf '%q ' "${run[@]}")"
fi
