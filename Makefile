# Two entry points, each doing all set-up on a fresh Debian machine:
#   make demo   register the built modules and run the main job on sample data
#   make test   build and run every test (sanitizer build), then the threaded
#               suites under ThreadSanitizer (make tsan), the failures last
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
# More arguments for the sanitizer build's ctest, e.g. TEST_ARGS='-L
# ^transport_tests$$' to run one binary's suites (the ThreadSanitizer run is
# not narrowed).
TEST_ARGS ?=
# The ThreadSanitizer build (`make tsan`, run by `make test` too): clang,
# Debug, only the suites whose code starts threads of its own (the terminal's
# loops, the transfer workers, the file port, the remote sessions, the
# message loop's posts across threads, the object model read by two threads),
# never those that drive GTK or WebKitGTK (cmake/KvThreadSanitizer.cmake says
# why). Its entries run one at a time, pinned to one of the cores this
# process may use, so that every thread of a test takes turns on that core.
TSAN_DIR    ?= build/tsan
TSAN_SUITES ?= transport_tests collaboration_tests yqcom_tests framework_tests kvui_tests com_tests
TSAN_CORE    = $(shell /usr/bin/python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
TSAN_OPTIONS_ALL = halt_on_error=1:second_deadlock_stack=1
empty :=
space := $(empty) $(empty)
# Each ctest run leaves its report (every entry's output, kept whole up to
# 4 MB for a failed one, its middle cut beyond that) and its exit status in
# its build folder; scripts/ctest_failures.py then names, at the very end of
# the log, each failed entry with the last lines of its output.
CTEST_REPORT = --output-junit ctest-junit.xml --test-output-size-failed 4000000 --test-output-truncation middle
CTEST_FAILURES = /usr/bin/python3 scripts/ctest_failures.py

.PHONY: demo test tsan bench load deps build build-test build-tsan clean

deps:
	@KV_BENCH=$(KV_BENCH) bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BENCH=$(KV_BENCH) \
	  -DCMAKE_C_COMPILER=$(TEST_CC) -DCMAKE_CXX_COMPILER=$(TEST_CXX) -DKV_PLAIN_BUILD_DIR=$(abspath $(BUILD_DIR))
	cmake --build $(TEST_DIR) -j $(JOBS)

build-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_TSAN=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_SUITES)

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
#
# Both test runs go to the end whatever the other's result; the make fails
# after the summary of the failures of both. The ThreadSanitizer run starts
# after the sanitizer run has ended (recipe lines run in order, even under
# make -j), so its one core is shared with nothing of this build.
test: build build-test build-tsan
	@rm -f $(TEST_DIR)/ctest-status $(TEST_DIR)/ctest-junit.xml
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(TEST_JOBS) --timeout 300 $(CTEST_REPORT) $(TEST_ARGS); echo $$? > ctest-status
	$(tsan_ctest)
	@$(CTEST_FAILURES) $(TEST_DIR) $(TSAN_DIR)

# A report fails its entry (halt_on_error); a deadlock's report shows where
# both locks were taken.
define tsan_ctest
@rm -f $(TSAN_DIR)/ctest-status $(TSAN_DIR)/ctest-junit.xml
cd $(TSAN_DIR) && TSAN_OPTIONS=$(TSAN_OPTIONS_ALL) taskset -c $(TSAN_CORE) \
  ctest --output-on-failure -L '^($(subst $(space),|,$(strip $(TSAN_SUITES))))$$' --timeout 600 $(CTEST_REPORT); \
  echo $$? > ctest-status
endef

tsan: build-tsan
	$(tsan_ctest)
	@$(CTEST_FAILURES) $(TSAN_DIR)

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
