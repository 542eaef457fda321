# Quick start: `make demo` runs wayforge on the example network,
# `make test` builds everything and runs the tests (plain and sanitized).

JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
BUILD     ?= build
ASAN      ?= build-asan
DEMO_OUT  ?= demo-output

BUILD_PKGS = cmake g++ make libshp-dev
TEST_PKGS  = $(BUILD_PKGS) libgtest-dev gdal-bin mkgmap

.PHONY: all deps test-deps build build-asan test demo bench clean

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

clean:
	rm -rf $(BUILD) $(ASAN) build-bench $(DEMO_OUT)
