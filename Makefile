# Thin wrappers round the CMake presets. Each goal sets the machine up first.

JOBS ?= $(shell nproc)
# How long `make fuzz` runs each fuzzer.
export FUZZ_SECONDS ?= 60

.PHONY: all run test lint format bench fuzz clean configure

all: configure
	cmake --build --preset default

run: configure
	cmake --build --preset default --target deliverables
	cmake --build --preset default --target run

test: all
	ctest --preset default -j $(JOBS)

lint: configure
	scripts/lint

format: configure
	scripts/lint --format

bench: configure
	cmake --preset bench
	cmake --build --preset bench --target bench

fuzz: configure
	cmake --build --preset default --target fuzz

clean:
	rm -rf build

configure:
	@scripts/setup
	@test -f build/build.ninja || cmake --preset default
