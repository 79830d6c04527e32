# The two entry points of the README. Each installs what is missing first.
BUILD ?= build
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# How long `make fuzz` runs each fuzz target.
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# One compile more than cores: the links and the code generators' reads leave a core idle now and then.
BUILD_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
# Most tests wait on sockets, timers and child programs more than they compute: ctest runs twice
# as many as there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
# The main stage as many: at four per core beside CPU-bound load the end-to-end scenarios overran
# their bounds.
MAIN_TEST_JOBS ?= $(TEST_JOBS)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Tests that run under ThreadSanitizer (and not again in the main stage): whole modules, or
# Module.Suite for one suite of a module's tests (every instance of a parameterised suite). Of the
# plug-ins only the suites whose threads can lose or double a recording: the recording manager's
# scheduler (its wake-up suites too), the guide's reader thread and the three plan views beside
# the running scheduler.
TSAN_TESTS ?= Kernwerk ReceiverSim Streaming Avdeko Taparo.SchedulerLoop Taparo.SchedulerRun \
	Taparo.SchedulerRunWakeUp Taparo.SchedulerRunHeldWakeUp Taparo.SchedulerRunBoxBack Schedix.Reader \
	Schedix.SchedixCrossView
# What `make format` compares against.
FORMAT_BASE ?= main

.PHONY: all deps configure build bench run test test-main test-tsan sweep tsan-tests fuzz fuzz-build format clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(BUILD_JOBS)

# The benchmark programs (bench/), run by hand.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks

# The program against the receiver simulator with a settings store of its own under $(BUILD);
# RECEIVER=own: the program with the user's own settings for a real receiver. It ends with exit
# code 0 on its exit command, Ctrl+C or SIGTERM, its settings saved.
RECEIVER ?= sim
run: build
ifeq ($(RECEIVER),own)
	@exec $(BUILD)/bin/QanvisNG
else
	@exec tools/run-settings/run-with-sim.sh $(BUILD)
endif

test-tsan: deps
	@BUILD_JOBS=$(BUILD_JOBS) TEST_JOBS=$(TEST_JOBS) bash scripts/test-tsan.sh $(TSAN_BUILD) $(TSAN_TESTS)

# ctest starts the longest tests first when it knows their times; a fresh build folder borrows the
# times kept in scripts/, so that no long test is left to run alone at the end.
# MAIN_SKIP: modules or Module.Suite entries whose tests are left out (`make test` has run them
# under ThreadSanitizer).
MAIN_SKIP ?=
empty :=
space := $(empty) $(empty)
test-main: build
	@bash scripts/ctest-costs.sh $(BUILD) scripts/ctest-costs.txt
	@cd $(BUILD) && ctest --output-on-failure -j $(MAIN_TEST_JOBS) $(if $(strip $(MAIN_SKIP)),-E '^($(subst $(space),|,$(strip $(MAIN_SKIP))))\.')

# The whole suite (scripts/test-all.sh): the main stage, then the ThreadSanitizer stage, each
# case once; the fuzz targets' corpora and reproducers are replayed by the main stage (ctest
# Fuzz_*), and the targets themselves are built with clang so that `make fuzz` keeps building
# (running them stays a thing done by hand). The main stage's tests mostly wait, so the fuzz
# targets' build and then the ThreadSanitizer build run beside them at the lowest priority; what
# is left of those builds ends before the ThreadSanitizer stage, which runs alone. CMAKE_FLAGS
# goes to the script in the environment as written, and the script splits it into words as a
# shell would, so that a flag may hold a quoted word (CMAKE_FLAGS='-DCMAKE_CXX_FLAGS="-O1 -g"').
test: export CMAKE_FLAGS := $(CMAKE_FLAGS)
test: deps
	@BUILD=$(BUILD) TSAN_BUILD=$(TSAN_BUILD) FUZZ_BUILD=$(FUZZ_BUILD) \
		TSAN_TESTS="$(TSAN_TESTS)" BUILD_JOBS=$(BUILD_JOBS) TEST_JOBS=$(TEST_JOBS) \
		MAIN_TEST_JOBS=$(MAIN_TEST_JOBS) bash scripts/test-all.sh

# The whole suite, both stages, SWEEP_ROUNDS times on the cores SWEEP_CORES beside three busy
# loops, four tests at once (scripts/sweep.sh): run it before every stop.
SWEEP_ROUNDS ?= 5
SWEEP_CORES ?= 0,1
sweep: deps
	@BUILD=$(BUILD) TSAN_BUILD=$(TSAN_BUILD) BUILD_JOBS=$(BUILD_JOBS) TSAN_TESTS="$(TSAN_TESTS)" \
		bash scripts/sweep.sh $(SWEEP_ROUNDS) $(SWEEP_CORES)

tsan-tests:
	@echo $(TSAN_TESTS)

fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh $(FUZZ_BUILD)

fuzz-build: deps
	@FUZZ_JOBS=$(BUILD_JOBS) bash scripts/fuzz.sh --build-only $(FUZZ_BUILD)

# Formats the C++ files changed against main (committed or not) with .clang-format.
format:
	@bash scripts/format-changed.sh $(FORMAT_BASE)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
