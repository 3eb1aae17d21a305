# make run: build kv5100 and run the demonstration unit; make build: every program (the unit, the tests,
# the benchmarks); make test: every test, normal and sanitized.
JOBS  ?= $(shell nproc)
BUILD ?= build
ASAN  ?= build-asan
REL   ?= build-release
RUN_FLASH ?= $(BUILD)/run.flash
# With a display the window stays until it is closed; a headless run has no
# other end than its run time.
ifneq ($(DISPLAY)$(WAYLAND_DISPLAY),)
RUN_ARGS ?= --flash $(RUN_FLASH) --demo
else
RUN_ARGS ?= --flash $(RUN_FLASH) --demo --run-for 30 --print-syslog
endif

# ccache, when installed, keeps objects between builds and clones: paths
# under the clone are hashed relative to it, so that another clone finds them.
CCACHE := $(shell command -v ccache 2>/dev/null)
CCACHE_RUN := env;CCACHE_BASEDIR=$(CURDIR);CCACHE_NOHASHDIR=1;$(CCACHE)
LAUNCH := $(if $(CCACHE),"-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE_RUN)" "-DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE_RUN)")

.PHONY: deps build run test test-normal test-asan build-asan build-release bench clean

deps:
	@./tools/install-deps.sh test

$(BUILD)/Makefile: CMakeLists.txt
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCH) >/dev/null

build: deps $(BUILD)/Makefile
	@cmake --build $(BUILD) -j $(JOBS)

# A run needs only kv5100 and the packages it links with; each run starts on
# a new flash and a new clock.
run:
	@./tools/install-deps.sh run
	@[ -f $(BUILD)/Makefile ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCH) >/dev/null
	@MAKEFLAGS=--no-print-directory cmake --build $(BUILD) -j $(JOBS) --target kv5100
	rm -f $(RUN_FLASH) $(RUN_FLASH).rtc
	./$(BUILD)/sim/kv5100 $(RUN_ARGS)

# Every test but the runs beside a Linux peer or in a window (on a virtual X
# server) takes one of JOBS "cpus" slots; those runs mostly wait on the host
# clock: up to RIG_JOBS of them, in slots of their own, run beside the others.
RIG_JOBS ?= 8
# The sanitized tests take three quarters of the slots (at least 2): the
# runs of two units or of forty board minutes each keep more than one core
# busy, and under the sanitizers a full set of them beside each other starves
# the runs that wait on the host clock.
ASAN_JOBS ?= $(shell n=$$(($(JOBS) * 3 / 4)); [ $$n -ge 2 ] || n=2; echo $$n)
# At least 3 "cpus" slots: the heaviest runs take 3 (tests/heavy_runs.cmake).
CPU_SLOTS = $(shell n=$(1); [ $$n -ge 3 ] || n=3; echo $$n)
SLOTS = {"version":{"major":1,"minor":0},"local":[{"cpus":[{"id":"0","slots":$(call CPU_SLOTS,$(2))}],"rig":[{"id":"0","slots":$(RIG_JOBS)}]}]}
CTEST = echo '$(call SLOTS,,$(2))' >$(1)/slots.json && \
	cd $(1) && ctest --output-on-failure -j $$(($(2) + $(RIG_JOBS))) --resource-spec-file slots.json

test-normal: build
	$(call CTEST,$(BUILD),$(JOBS))

build-asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON $(LAUNCH) >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

test-asan: build-asan
	$(call CTEST,$(ASAN),$(ASAN_JOBS))

# Release is only built, and only what ships: the unit's program, with
# warnings fatal (the tests are built and run in the two builds above).
build-release: deps
	@cmake -S . -B $(REL) -DCMAKE_BUILD_TYPE=Release $(LAUNCH) >/dev/null
	@cmake --build $(REL) -j $(JOBS) --target kv5100

# The Release and sanitized builds compile, at a lower priority, while the
# normal tests run (which leave cores idle as they wait); their output goes
# to $(BUILD)/builds.log, shown when they fail. The sanitized tests follow.
LATER = $(MAKE) --no-print-directory build-release build-asan
test: build
	@nice -n 10 $(LATER) >$(BUILD)/builds.log 2>&1 & builds=$$!; \
	($(call CTEST,$(BUILD),$(JOBS))); tests=$$?; \
	wait $$builds || { cat $(BUILD)/builds.log; echo "make test: the Release or sanitized build failed"; exit 1; }; \
	[ $$tests -eq 0 ] || exit $$tests
	$(call CTEST,$(ASAN),$(ASAN_JOBS))

# Every benchmark once, one table of the figures and their goals.
bench: build
	python3 bench/table.py $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN) $(REL)
