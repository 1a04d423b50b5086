# make        the door and its tools into build/ (build/zarkdoor, build/zarkcfg)
# make test   the sanitized test build in build/asan, then every test
# make demo   a local session on the bundled sample data
# make bench  the benchmarks
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all build test demo bench clean

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARK_TESTS=OFF >/dev/null
	cmake --build build -j $(JOBS)

test:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DZARK_SANITIZE=ON -DZARK_BENCH=OFF >/dev/null
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

demo: build
	./demo/run.sh

bench: build
	./bench/run.sh

clean:
	rm -rf build
