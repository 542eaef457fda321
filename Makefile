# Quick start: `make demo` runs wayforge on the example network,
# `make test` builds everything and runs the tests (plain and sanitized,
# and those on several threads under ThreadSanitizer),
# `make fuzz` builds the fuzz targets with clang and runs each for a while.

JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
BUILD     ?= build
ASAN      ?= build-asan
TSAN      ?= build-tsan
DEMO_OUT  ?= demo-output
FUZZ      ?= build-fuzz
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 180
FUZZ_TARGETS = config typetranslation restriction roads pipeline

BUILD_PKGS = cmake g++ make libshp-dev libmimalloc-dev
TEST_PKGS  = $(BUILD_PKGS) libgtest-dev gdal-bin mkgmap
FUZZ_PKGS  = $(BUILD_PKGS) clang libclang-rt-dev

.PHONY: all deps test-deps fuzz-deps build build-asan test demo bench bench-run bench-country bench-cases bench-ten fuzz clean

all: build

deps:
	@scripts/deps.sh $(BUILD_PKGS)

test-deps:
	@scripts/deps.sh $(TEST_PKGS)

fuzz-deps:
	@scripts/deps.sh $(FUZZ_PKGS)

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAYFORGE_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target wayforge

test: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAYFORGE_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DWAYFORGE_SANITIZE=ON -DWAYFORGE_TESTS=ON
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest -j $(JOBS) --output-on-failure -LE slow
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAYFORGE_TSAN=ON -DWAYFORGE_TESTS=ON
	cmake --build $(TSAN) -j $(JOBS)
	cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1" ctest -j $(JOBS) --output-on-failure -L threads

demo: build
	scripts/demo.sh $(BUILD)/wayforge $(DEMO_OUT)

bench: deps
	scripts/deps.sh libbenchmark-dev
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DWAYFORGE_TESTS=OFF -DWAYFORGE_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@echo "Benchmarks built in build-bench/bench/"

# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan), writes the
# seed corpus from the test fixtures and real sets, then runs each target
# for FUZZ_SECONDS on one core. New inputs collect in $(FUZZ)/corpus/NAME,
# findings in $(FUZZ)/findings/NAME. Not part of `make test` or CI.
fuzz: fuzz-deps
	cmake -S . -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DWAYFORGE_TESTS=OFF -DWAYFORGE_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)
	rm -rf $(FUZZ)/seeds && $(FUZZ)/fuzz/make_seeds . $(FUZZ)/seeds
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ)/corpus/$$t $(FUZZ)/findings/$$t; \
	  echo "== $$t: $(FUZZ_SECONDS) s"; \
	  $(FUZZ)/fuzz/$${t}_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ)/findings/$$t/ $(FUZZ)/corpus/$$t $(FUZZ)/seeds/$$t; \
	done

# The whole-run benchmark: tiled real roads at about 1.1 million lines and a
# quarter of that, NAVTEQ-style links, the same tiled roads with 2,000 long
# roads across them, and the hard cases; bench-ten runs the tiled roads at
# about 10 million lines against a million (some 23 GB of disk). Each part
# prints its targets as met or NOT met. BENCH_SCALE=0.05 gives a quick run;
# work files go to build-bench/bench-work.
bench-run: deps
	scripts/deps.sh libbenchmark-dev gdal-bin
	bench/run_whole.sh all

bench-country: deps
	scripts/deps.sh libbenchmark-dev gdal-bin
	bench/run_whole.sh country

bench-cases: deps
	scripts/deps.sh libbenchmark-dev gdal-bin
	bench/run_whole.sh cases

bench-ten: deps
	scripts/deps.sh libbenchmark-dev gdal-bin
	bench/run_whole.sh ten

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) build-bench $(DEMO_OUT) $(FUZZ)
