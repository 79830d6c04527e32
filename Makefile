# The two entry points of the README. Each installs what is missing first.
BUILD ?= build
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Modules whose tests also run under ThreadSanitizer.
TSAN_TESTS ?= Kernwerk ReceiverSim Streaming
# What `make format` compares against.
FORMAT_BASE ?= main

.PHONY: all deps configure build run test test-main test-tsan format clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/bin/QanvisNG ]; then \
	  exec $(BUILD)/bin/QanvisNG; \
	else \
	  echo "Everything is built; the QanvisNG program itself is not built yet."; \
	fi

test-tsan: deps
	@bash scripts/test-tsan.sh $(TSAN_BUILD) $(TSAN_TESTS)

test-main: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test: test-tsan test-main

# Formats the C++ files changed against main (committed or not) with .clang-format.
format:
	@bash scripts/format-changed.sh $(FORMAT_BASE)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD)
