# Zorvik: the commands of the README. Every target installs what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build/release
ASAN := build/asan
TSAN := build/tsan
CMAKE_FLAGS ?=
DEMO ?= demo
DEMO_RECORDS ?= 200000

.PHONY: all setup build test test-release test-asan test-tsan run demo bench fuzz package screenshots clean

all: build

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the release build (core, shell, tools), then the core again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the concurrency tests under ThreadSanitizer.
test: setup
	$(MAKE) --no-print-directory test-release
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-tsan
	@echo "All test suites passed."

test-release: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

test-asan: setup
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVIK_GUI=OFF -DZORVIK_BENCH=OFF \
	  -DZORVIK_SANITIZE=address,undefined
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure -L core

test-tsan: setup
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_GUI=OFF -DZORVIK_BENCH=OFF \
	  -DZORVIK_SANITIZE=thread
	cmake --build $(TSAN) -j $(JOBS)
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest -j $(JOBS) --output-on-failure -R 'Concurren|Race|Thread'

clean:
	rm -rf build
