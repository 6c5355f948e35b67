# Two entry points: `make demo` runs the main job against the local stand-ins, `make test` runs every test;
# `make bench` measures the program against its references.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build demo demo-window test format run screenshot bench

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	scripts/demo $(BUILD)

demo-window: build
	scripts/demo $(BUILD) --window

run: build
	$(BUILD)/app/BrinkwellDomainUpdater

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

screenshot: build
	scripts/screenshot main-window.png

# Release build in build-release, then one table of figures against their references.
BENCH_RUNS ?= 10
bench: deps
	bench/run -n $(BENCH_RUNS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
