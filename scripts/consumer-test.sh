#!/usr/bin/env bash
# Installs hushmask into a temporary prefix and builds programs against it the
# way outside projects do, from a copy of tests/consumers outside the tree:
#   a libhushmask C program through pkg-config, linked shared and static;
#   the README's libhushset C example through pkg-config, shared (with a
#   run-time path) and static;
#   a C-only CMake project through find_package, linked static;
#   a C++ program (hush::Masker and hush::Set) through find_package, linked
#   shared and static, and with hushmask pulled in by FetchContent;
#   the Python package (Masker and SecretSet) from the prefix, and installed
#   with pip;
#   the Go package's tests under -race and its benchmarks once, against the
#   prefix, and a Go module outside the tree that requires it through a
#   replace directive;
#   the hushmask tool from the prefix.
#
# Usage: scripts/consumer-test.sh [BUILD_DIR]
# BUILD_DIR is an existing configured and built tree (a release build, say);
# without it a release build is made in build/consumer-release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cc=${CC:-cc}

build=${1:-}
if [ -z "$build" ]; then
  build=$root/build/consumer-release
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUSHMASK_BUILD_TESTS=OFF
  cmake --build "$build"
fi
build=$(cd "$build" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/hushmask-consumers.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cp -r "$root/tests/consumers" "$work/src"

checks=0
step() { echo "== consumer: $*"; checks=$((checks + 1)); }
# A program linked statically must not need libhushmask.so at run time.
no_shared_hushmask() {
  if readelf -d "$1" | grep -q 'NEEDED.*libhushmask'; then
    echo "$1 needs libhushmask.so although it was linked static" >&2
    return 1
  fi
}

echo "== consumer: install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/hushmask.h include/hushmask.hpp include/hushset.h; do
  test -f "$prefix/$file" || { echo "missing $file" >&2; exit 1; }
done
pc_file=$(find "$prefix" -name hushmask.pc)
libdir=$(dirname "$(dirname "$pc_file")")
for file in libhushmask.so libhushmask.so.0 libhushmask.a libhushset.so libhushset.so.0 libhushset.a; do
  test -e "$libdir/$file" || { echo "missing $file in $libdir" >&2; exit 1; }
done
test "$(readelf -d "$libdir/libhushmask.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = libhushmask.so.0

step "C through pkg-config, shared"
export PKG_CONFIG_PATH=$libdir/pkgconfig
cd "$work"
# shellcheck disable=SC2046 # pkg-config output is a list of words
"$cc" -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags hushmask) src/c/main.c -o c_shared \
  $(pkg-config --libs hushmask) -Wl,-rpath,"$(pkg-config --variable=libdir hushmask)"
./c_shared

step "C through pkg-config, static"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags hushmask) src/c/main.c -o c_static \
  $(pkg-config --static --libs hushmask | sed 's/-lhushmask\b/-l:libhushmask.a/')
no_shared_hushmask c_static
./c_static

# The README's example and build lines, run on the examples' input.
check_set_mask() {
  "$@" <"$root/examples/set_mask.input" >set_mask.out
  cmp set_mask.out "$root/examples/set_mask.expected"
}
no_shared_hushset() {
  if readelf -d "$1" | grep -q 'NEEDED.*libhushset'; then
    echo "$1 needs libhushset.so although it was linked static" >&2
    return 1
  fi
}

step "libhushset C example through pkg-config, shared, with a run-time path"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror "$root/examples/set_mask.c" $(pkg-config --cflags --libs hushset) \
  -Wl,-rpath,"$(pkg-config --variable=libdir hushset)" -o set_mask_shared
check_set_mask env -u LD_LIBRARY_PATH ./set_mask_shared

step "libhushset C example through pkg-config, static"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror "$root/examples/set_mask.c" $(pkg-config --cflags hushset) \
  -L"$(pkg-config --variable=libdir hushset)" -l:libhushset.a -o set_mask_static
no_shared_hushset set_mask_static
check_set_mask ./set_mask_static

step "C through find_package, static"
cmake -S src/c -B build-c-static -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build-c-static >/dev/null
no_shared_hushmask build-c-static/c_consumer
build-c-static/c_consumer

step "C++ through find_package, shared"
cmake -S src/cpp -B build-cpp-shared -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build-cpp-shared >/dev/null
build-cpp-shared/cpp_consumer

step "C++ through find_package, static"
cmake -S src/cpp -B build-cpp-static -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_STATIC=ON >/dev/null
cmake --build build-cpp-static >/dev/null
no_shared_hushmask build-cpp-static/cpp_consumer
no_shared_hushset build-cpp-static/cpp_consumer
build-cpp-static/cpp_consumer

step "C++ with hushmask through FetchContent"
cmake -S src/cpp -B build-cpp-fetch -G Ninja -DCONSUMER_HUSHMASK_SOURCE="$root" >/dev/null
cmake --build build-cpp-fetch >/dev/null
if find build-cpp-fetch -name 'hushmask_unit_tests' -o -name 'hushmask_cli*' | grep -q .; then
  echo "a subproject build must not build hushmask's tests or tool" >&2
  exit 1
fi
build-cpp-fetch/cpp_consumer

step "Python package from the prefix"
site=$(dirname "$(find "$prefix" -path '*/hushmask/__init__.py')")
# Masker and SecretSet, each library loaded from under the libdir given.
python_consumer() {
  env -u HUSHMASK_LIBRARY -u HUSHSET_LIBRARY PYTHONPATH="$1" PYTHONDONTWRITEBYTECODE=1 python3 - "$2" <<'EOF'
import io, os, sys
import hushmask
masker = hushmask.Masker([b"hunter2"])
assert masker.mask(b"password=hunter2") == b"password=***"
secrets = hushmask.SecretSet([b"postgres://app:Pa55w0rd@db.internal/app", "Pa55w0rd"])
text = b"url=postgres://app:Pa55w0rd@db.replica/app"
assert secrets.mask(text) == b"url=postgres://app:***@db.replica/app"
for cut in range(len(text) + 1):
    sink = io.BytesIO()
    with secrets.stream(sink) as out:
        out.write(text[:cut])
        out.write(text[cut:])
    assert sink.getvalue() == secrets.mask(text), cut
for loaded in (hushmask.load_library(), hushmask.load_set_library()):
    path = os.path.realpath(loaded._name)
    assert path.startswith(os.path.realpath(sys.argv[1])), path
print("python consumer: ok")
EOF
}
python_consumer "$(dirname "$site")" "$libdir"

if python3 -m pip --version >/dev/null 2>&1; then
  step "Python package installed with pip beside the libraries"
  pip_prefix=$work/pip-prefix
  mkdir -p "$pip_prefix/lib"
  cp -P "$libdir"/libhush*.so* "$pip_prefix/lib/"
  # --target, which an externally managed interpreter also allows.
  python3 -m pip install --quiet --disable-pip-version-check --target "$pip_prefix/lib/python3/site-packages" \
    "$root/python" 2>&1 | { grep -v "Running pip as the 'root' user" || true; }
  python_consumer "$pip_prefix/lib/python3/site-packages" "$pip_prefix/lib"
else
  echo "== consumer: no pip, pip install ./python is not checked"
fi

if command -v go >/dev/null; then
  # A build cache of its own: go reused a test binary's cgo link from an
  # earlier run against a prefix that no longer exists ("cannot find
  # -lhushset" on the second run on one machine).
  go_env=(env PKG_CONFIG_PATH="$libdir/pkgconfig" GOFLAGS=-mod=mod GOPROXY=off CGO_ENABLED=1 GOCACHE="$work/go-cache")
  step "Go package: gofmt, go vet, tests under -race, benchmarks once, against the prefix"
  unformatted=$(gofmt -l "$root/go" "$root/examples/go" "$work/src/go")
  test -z "$unformatted" || { echo "not gofmt-formatted: $unformatted" >&2; exit 1; }
  (cd "$root/go" && "${go_env[@]}" go vet ./... &&
    "${go_env[@]}" LD_LIBRARY_PATH="$libdir" go test -race -count=1 ./... &&
    "${go_env[@]}" LD_LIBRARY_PATH="$libdir" go test -run '^$' -bench . -benchtime 1x ./... >/dev/null)

  step "Go module outside the tree, through a replace directive"
  (cd src/go && go mod edit -replace hushmask="$root/go" &&
    "${go_env[@]}" CGO_LDFLAGS="-Wl,-rpath,$libdir" go build -o "$work/go_consumer" .)
  env -u LD_LIBRARY_PATH ./go_consumer
else
  echo "== consumer: no go, the Go package is not checked"
fi

if [ -x "$prefix/bin/hushmask" ]; then
  step "the hushmask tool from the prefix"
  test -f "$prefix/share/man/man1/hushmask.1"
  got=$(echo "password=hunter2" | env -u LD_LIBRARY_PATH "$prefix/bin/hushmask" -s hunter2)
  test "$got" = "password=***" || { echo "hushmask printed: $got" >&2; exit 1; }
  echo "tool: ok"
fi
# Every check above stops the script on failure.
echo "consumers: $checks passed, 0 failed"
