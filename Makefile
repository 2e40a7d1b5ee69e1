# Zorvik: the commands of the README. Every target installs what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build/release
ASAN := build/asan
TSAN := build/tsan
CMAKE_FLAGS ?=
DEMO ?= demo
DEMO_RECORDS ?= 200000

.PHONY: all setup build build-run test check-format test-release test-asan test-tsan test-fuzz run run-xvfb run-headless demo bench fuzz package screenshots clean

all: build

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# What make run needs: the program and the demo generator, not the tests and benchmarks.
build-run: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target zorvik zorvik-build

# Every test: the house format, the release build (core, shell, tools), then the core again
# under AddressSanitizer + UndefinedBehaviorSanitizer, then the concurrency tests under
# ThreadSanitizer, then 30 seconds of each fuzz target.
test: setup
	$(MAKE) --no-print-directory check-format
	$(MAKE) --no-print-directory test-release
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory test-fuzz
	@echo "All test suites passed."

# Every C++ file follows .clang-format (scripts/format.sh applies it).
check-format: setup
	scripts/check_format.sh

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

# Every fuzz target for 30 seconds, two at a time (make fuzz runs them longer).
test-fuzz: setup
	FUZZ_SECONDS=30 FUZZ_JOBS=2 scripts/fuzz.sh

# The demo database: made once, on first use, with the builder's demo generator.
ZORVIK := $(BUILD)/src/app/zorvik
ZORVIK_BUILD := $(BUILD)/tools/zorvik-build
RUN_DB = $(if $(DB),$(DB),$(DEMO))

demo: build-run
	@if [ ! -f "$(DEMO)/config/10200.dcp" ]; then \
	  echo "Making a demo database of $(DEMO_RECORDS) companies in $(DEMO)/ (once)..."; \
	  rm -rf "$(DEMO).part" && "$(ZORVIK_BUILD)" demo --records $(DEMO_RECORDS) "$(DEMO).part" && \
	  rm -rf "$(DEMO)" && mv "$(DEMO).part" "$(DEMO)"; \
	fi

# Starts the program on the demo database, or on the database folder DB=/path.
run: setup
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  { echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset), so the window cannot be shown."; \
	    echo "  Run it on a virtual display instead:  make run-xvfb"; \
	    echo "  or on Qt's offscreen platform:       make run-headless"; \
	    echo "  Pictures of the window:               make screenshots"; } >&2; \
	  exit 1; \
	fi
	@$(MAKE) --no-print-directory build-run
	@$(if $(DB),,$(MAKE) --no-print-directory demo)
	cd "$(RUN_DB)" && "$(CURDIR)/$(ZORVIK)"

# The same on a virtual X display (xvfb-run); the window is not visible anywhere.
run-xvfb: build-run
	@$(if $(DB),,$(MAKE) --no-print-directory demo)
	cd "$(RUN_DB)" && xvfb-run -a -s "-screen 0 1280x800x24" "$(CURDIR)/$(ZORVIK)"

# The same on Qt's offscreen platform.
run-headless: build-run
	@$(if $(DB),,$(MAKE) --no-print-directory demo)
	cd "$(RUN_DB)" && QT_QPA_PLATFORM=offscreen "$(CURDIR)/$(ZORVIK)"

# PNG pictures of the main window on the demo database (or DB=) into docs/screenshots/.
screenshots: build
	@$(if $(DB),,$(MAKE) --no-print-directory demo)
	QT_QPA_PLATFORM=offscreen $(BUILD)/tools/zorvik-screenshots "$(RUN_DB)" docs/screenshots
	scripts/print-screenshot.sh $(BUILD)

# Every fuzz target for FUZZ_SECONDS each (default 60).
fuzz: setup
	FUZZ_SECONDS=$(or $(FUZZ_SECONDS),60) scripts/fuzz.sh

# BENCH_RECORDS=5000000 adds a database of that size to the benchmarks' 100,000 ... 1,000,000.
bench: setup
	BENCH_RECORDS=$(BENCH_RECORDS) scripts/bench.sh

# The Debian package of the release build: $(BUILD)/zorvik_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf build
