# Entry points. Each installs what is missing first (scripts/install-deps), then builds.
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
BENCH_BUILD_DIR ?= build-bench
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 20
AMR_FUZZ_SECONDS ?= 10
# BENCH_QUICK=1: each bench's quick run (fewer rounds, shorter phases; the same figures and goals).
BENCH_QUICK ?=
JOBS ?= $(shell nproc)
CTEST_ARGS ?=
# Debug information of the debug build. CI (CI=true) keeps line tables only, all a failing test's
# report needs, for about a sixth less compile CPU on a cold run; other builds keep full -g.
DEBUG_INFO ?= $(if $(CI),-g1,-g)

.PHONY: deps configure build run test test-asan test-asan-build test-stress bench clean format format-check

deps:
	@bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="$(DEBUG_INFO)" -DCMAKE_C_FLAGS_DEBUG="$(DEBUG_INFO)"

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The lab server and dialcraft signed in to it as the demo user, all under $(BUILD_DIR)/demo;
# SERVER=https://... signs in to that server instead.
run: build
	SERVER="$(SERVER)" bash scripts/run-demo $(BUILD_DIR) $(ARGS)

# A failed test runs once more before it counts: the lab, call and window tests share the machine
# with the whole suite, and load alone can miss one of their waits; a fault fails both runs. So
# that a fault which shows one time in two is still seen, the tests that passed only on their
# second run are listed at the end with their first run's failure (also kept in RERUNS_REPORT).
RERUNS_REPORT ?= $(BUILD_DIR)/reruns.txt
test: format-check build
	cd $(BUILD_DIR) && status=0 && \
	  { ctest --output-on-failure --repeat until-pass:2 -j $(JOBS) $(CTEST_ARGS) || status=$$?; } && \
	  python3 $(CURDIR)/scripts/report-reruns Testing/Temporary/LastTest.log | tee $(abspath $(RERUNS_REPORT)) && \
	  exit $$status
	@if command -v clang++ >/dev/null 2>&1; then $(MAKE) fuzz; fi

test-asan: test-asan-build
	cd $(ASAN_BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L unit $(CTEST_ARGS)

# Only what the unit tests need, so CI can build it while the debug suite runs.
test-asan-build: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDIALCRAFT_ASAN=ON
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target unit_tests

# The window, end-to-end, lab and call tests (labels gui and integration, or STRESS_TESTS as a
# CTest name pattern) as STRESS_COPIES copies side by side beside a busy loop on every core, for
# STRESS_ROUNDS rounds; prints each test's failures and fails on any. Run before landing work on
# those tests; not part of CI.
STRESS_COPIES ?= 3
STRESS_ROUNDS ?= 3
STRESS_TESTS ?=
test-stress: build
	bash scripts/stress-tests $(BUILD_DIR) $(STRESS_COPIES) $(STRESS_ROUNDS) '$(STRESS_TESTS)'

# At Debian's -O2, the level its packages (and the peers the benches compare with) are built at.
bench: deps
	cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DDIALCRAFT_TESTS=ON -DDIALCRAFT_BENCH=ON
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS) --target benchmarks
	BENCH_QUICK=$(BENCH_QUICK) bash bench/run-all $(BENCH_BUILD_DIR)

# The SIP parser under libFuzzer (clang), seeded with the RFC 4475 messages, for FUZZ_SECONDS;
# then the AMR payload reader, seeded with RFC 4867 payloads, for AMR_FUZZ_SECONDS.
# Warnings are not errors here: the build that gates warnings is the gcc one.
.PHONY: fuzz
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIALCRAFT_WERROR=OFF -DDIALCRAFT_TESTS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target sipmessage_fuzzer
	mkdir -p $(FUZZ_BUILD_DIR)/fuzz-corpus && cp -n tests/core/sipstack/message/data/rfc4475/*.dat $(FUZZ_BUILD_DIR)/fuzz-corpus/
	$(FUZZ_BUILD_DIR)/tests/core/sipstack/sipmessage_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -entropic=0 $(FUZZ_BUILD_DIR)/fuzz-corpus
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target amrpayload_fuzzer
	mkdir -p $(FUZZ_BUILD_DIR)/amr-corpus && cp -n tests/core/codecs/amr/fuzz/seeds/*.bin $(FUZZ_BUILD_DIR)/amr-corpus/
	$(FUZZ_BUILD_DIR)/tests/core/codecs/amr/amrpayload_fuzzer -max_total_time=$(AMR_FUZZ_SECONDS) -max_len=256 $(FUZZ_BUILD_DIR)/amr-corpus

# Every C++ file follows .clang-format; `make format` rewrites them, the check fails on any drift.
FORMATTED = git ls-files -z '*.cpp' '*.h'

format: deps
	$(FORMATTED) | xargs -0 clang-format -i

format-check: deps
	$(FORMATTED) | xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(BENCH_BUILD_DIR)
	rm -rf $(FUZZ_BUILD_DIR)
