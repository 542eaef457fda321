# Quick start: `make demo` runs wayforge on the example network,
# `make test` builds everything and runs the tests (plain and sanitized).

JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
BUILD     ?= build
ASAN      ?= build-asan
DEMO_OUT  ?= demo-output

BUILD_PKGS = cmake g++ make libshp-dev
TEST_PKGS  = $(BUILD_PKGS) libgtest-dev gdal-bin mkgmap

.PHONY: all deps test-deps build build-asan test demo bench bench-run bench-cases clean

all: build

deps:
	@scripts/deps.sh $(BUILD_PKGS)

test-deps:
	@scripts/deps.sh $(TEST_PKGS)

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

demo: build
	scripts/demo.sh $(BUILD)/wayforge $(DEMO_OUT)

bench: deps
	scripts/deps.sh libbenchmark-dev
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DWAYFORGE_TESTS=OFF -DWAYFORGE_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@echo "Benchmarks built in build-bench/bench/"

# The whole-run benchmark: tiled real roads at about 1.1 million lines and a
# quarter of that, NAVTEQ-style links, and the hard cases. BENCH_SCALE=0.05
# gives a quick run; work files go to build-bench/bench-work.
bench-run: deps
	scripts/deps.sh libbenchmark-dev gdal-bin
	bench/run_whole.sh all

bench-cases: deps
	scripts/deps.sh libbenchmark-dev gdal-bin
	bench/run_whole.sh cases

clean:
	rm -rf $(BUILD) $(ASAN) build-bench $(DEMO_OUT)
