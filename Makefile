# Two entry points: `make demo` runs the main job against the local stand-ins, `make test` runs every test;
# `make bench` measures the program against its references.
BUILD ?= build
JOBS ?= $(shell nproc)
# The build folders' options are the presets of CMakePresets.json. `make test` also builds and
# tests under AddressSanitizer and UBSan in a second build folder; SANITIZE=0 skips that pass.
SANITIZE ?= 1
SANITIZE_BUILD ?= build-sanitize
# Any finding ends the test that met it. Leak checks stay on, less what .ci/lsan.supp lists;
# the program skips making itself non-dumpable in these builds, since LeakSanitizer needs
# to trace it.
SANITIZE_ENV := ASAN_OPTIONS=detect_stack_use_after_return=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/.ci/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: deps build demo demo-window demo-shell test test-sanitize format run screenshot bench deb

deps:
	scripts/install-deps

build: deps
	cmake -S . --preset default -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	scripts/demo $(BUILD)

demo-window: build
	scripts/demo $(BUILD) --window

# A shell in the demo's world, the stand-ins running and the program on PATH.
demo-shell: build
	scripts/demo $(BUILD) --shell

run: build
	$(BUILD)/app/BrinkwellDomainUpdater

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
ifneq ($(SANITIZE),0)
	$(MAKE) --no-print-directory test-sanitize
endif

# The package tests and the shuffled pass run in the normal build only.
test-sanitize: deps
	cmake -S . --preset sanitize -B $(SANITIZE_BUILD)
	$(SANITIZE_ENV) cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) -LE shuffled

# The Debian package: dpkg-buildpackage -us -uc -b on a copy of the tree, the .deb in
# $(DEB_OUT). DEB_CMAKE_EXTRA_FLAGS="-DControlPanelBaseURL=..." builds it for a real provider.
DEB_OUT ?= build-deb
deb: deps
	JOBS=$(JOBS) scripts/build-deb $(DEB_OUT)

# The README's pictures: the window as it opens, and made taller after the first steps.
screenshot: build
	scripts/screenshot docs/window.png
	scripts/screenshot docs/window-taller.png 760

# Release build in build-release, then one table of figures against their references.
BENCH_RUNS ?= 10
bench: deps
	bench/run -n $(BENCH_RUNS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
