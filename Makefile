# make        the door and its tools into build/ (zarkdoor, zarkcfg, zarksample, zarkspy, zarklist)
# make test   the sanitized test build in build/asan (the benchmarks compiled too,
#             so they cannot fall behind), then every test
# make demo   a local session on the bundled sample data
# make demo-telnet  the same with a caller on COM1: the door waits for a telnet
#             client on 127.0.0.1:PORT (2323: make demo-telnet PORT=2424)
# make bench  the benchmarks
# make fuzz   the libFuzzer targets (clang) into build/fuzz, each run FUZZ_SECONDS (60) from its seeds
# make format the house style (.clang-format) over every source file
# make install  the programs, their man pages and the set-up page under PREFIX
#               (default /usr/local), staged under DESTDIR when it is given:
#               make install PREFIX=/usr DESTDIR=/tmp/stage
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
MAKEFLAGS += --no-print-directory

.PHONY: all build test demo demo-telnet bench fuzz install format clean

all: build

CONFIGURE_RELEASE = cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARK_TESTS=OFF >/dev/null

build:
	$(CONFIGURE_RELEASE)
	cmake --build build -j $(JOBS)

test:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DZARK_SANITIZE=ON -DZARK_BENCH=ON >/dev/null
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

demo: build
	./demo/run.sh

PORT ?= 2323
demo-telnet: build
	./demo/run.sh --telnet $(PORT)

bench: build
	./bench/run.sh

FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZARK_FUZZ=ON \
	    -DZARK_TESTS=OFF -DZARK_BENCH=OFF >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target zark_fuzzers
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./fuzz/run.sh

# Only what is installed is built, so the benchmarks need not build first;
# the programs are installed stripped (their debugging symbols stay in build/).
install:
	$(CONFIGURE_RELEASE)
	cmake --build build -j $(JOBS) --target zarkdoor zarkcfg zarksample zarkspy zarklist
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

# The house style (.clang-format) over every source file.
format:
	find app door tools tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format -i

clean:
	rm -rf build
