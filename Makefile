# Two entry points, each doing all set-up on a fresh Debian machine:
#   make demo   register the built modules and run the main job on sample data
#   make test   build and run every test (sanitizer build), CTest summary last
# and two more: make bench (benchmarks) and make load (remote collaboration
# under load).

SHELL := /bin/bash
JOBS  ?= $(shell nproc)
BUILD_DIR ?= build/release
TEST_DIR  ?= build/asan
# The sanitizer build of `make test` compiles with clang, in about half of
# GCC's time; the deliverables (`make demo`, `make bench`) are GCC's.
# `make test TEST_CC=gcc TEST_CXX=g++` runs the tests of a GCC build.
TEST_CC   ?= clang
TEST_CXX  ?= clang++
# Many tests spend much of their time waiting on the processes they start
# (kvhost, the judges, RTKLIB), on sockets and on GTK's main loop, so ctest
# runs two more tests at once than there are cores to keep them busy (twice
# as many on a two-core machine; a few more on a large one, where the tests
# that time a call against a limit would otherwise crowd each other).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
# `make test KV_BENCH=ON` (as CI runs it) builds the benchmarks into the
# sanitizer build too, with the reference libraries they compare against:
# each runs its set-up and one small round as a test entry
# (bench/small_round.py), so a benchmark that can no longer run fails there.
KV_BENCH ?= OFF

.PHONY: demo test bench load deps build build-test clean

deps:
	@KV_BENCH=$(KV_BENCH) bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BENCH=$(KV_BENCH) \
	  -DCMAKE_C_COMPILER=$(TEST_CC) -DCMAKE_CXX_COMPILER=$(TEST_CXX) -DKV_PLAIN_BUILD_DIR=$(abspath $(BUILD_DIR))
	cmake --build $(TEST_DIR) -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD_DIR) build/demo

# The leak checker of Debian's clang 14 now and then records a module's
# thread-local block with a range that is no memory (seen as "DTLS 17 at
# 0x1173-0x1000002275" under log_threads) and crashes at the process's end
# ("Tracer caught signal 11"); without following __tls_get_addr it keeps no
# such record, and glibc's blocks are still found as the heap blocks they are.
#
# The tests of commands under a cap on their memory (prlimit --as) drive the
# deliverables' kvhost: under the sanitizers a failed allocation aborts
# instead of throwing, and their shadow memory does not fit under a cap at
# all. So the deliverables are built first (`make demo` then finds them
# built); `-DKV_PLAIN_BUILD_DIR` names them to the test build.
test: build build-test
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

# Speed and memory beside reference libraries (not part of `make test`). Each
# binary writes its figures as JSON into build/bench/results; a failing or
# missing one still leaves the others' rows in the summary table, printed last.
BENCHMARKS := bench_transport bench_project_file bench_exchange_xml bench_processing bench_ephemeris bench_reports \
  bench_kml bench_select bench_remote
BENCH_RESULTS := build/bench/results

bench:
	@KV_BENCH=ON bash scripts/install-deps.sh
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BENCH=ON
	cmake --build build/bench -j $(JOBS) --target $(BENCHMARKS)
	@mkdir -p $(BENCH_RESULTS) && rm -f $(BENCH_RESULTS)/*.json $(BENCH_RESULTS)/seconds.txt; failed=0; \
	for b in $(BENCHMARKS); do \
	  start=$$SECONDS; \
	  build/bench/bin/$$b --benchmark_out=$(BENCH_RESULTS)/$$b.json --benchmark_out_format=json \
	    || { echo "make bench: $$b failed" >&2; failed=1; }; \
	  echo "$$b $$((SECONDS - start))" >> $(BENCH_RESULTS)/seconds.txt; \
	done; \
	/usr/bin/python3 scripts/bench_summary.py $(BENCH_RESULTS); \
	exit $$failed

# Remote collaboration under load (not part of `make test`, which runs a
# reduced run): a kvhost session server, 50 transport-level clients and two
# kvhost session clients on loopback; a line per phase, exit 1 when it did
# not hold. Its files (about 200 MB sent and received) go to a temporary
# folder that a run that held removes.
LOAD_DIR ?= build/load

load: deps
	cmake -S . -B $(LOAD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF
	cmake --build $(LOAD_DIR) -j $(JOBS) --target remote_load kvhost VumoData KVProject
	$(LOAD_DIR)/bin/remote_load --kvhost $(LOAD_DIR)/bin/kvhost --modules $(LOAD_DIR)/lib

clean:
	rm -rf build
