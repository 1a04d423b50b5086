# make        the door and its tools into build/ (build/zarkdoor, build/zarkcfg)
# make test   the sanitized test build in build/asan (the benchmarks compiled too,
#             so they cannot fall behind), then every test
# make demo   a local session on the bundled sample data
# make bench  the benchmarks
# make fuzz   the libFuzzer targets (clang) into build/fuzz, each run FUZZ_SECONDS (60) from its seeds
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all build test demo bench fuzz clean

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARK_TESTS=OFF >/dev/null
	cmake --build build -j $(JOBS)

test:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DZARK_SANITIZE=ON -DZARK_BENCH=ON >/dev/null
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

demo: build
	./demo/run.sh

bench: build
	./bench/run.sh

FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZARK_FUZZ=ON \
	    -DZARK_TESTS=OFF -DZARK_BENCH=OFF >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target zark_fuzzers
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./fuzz/run.sh

clean:
	rm -rf build
