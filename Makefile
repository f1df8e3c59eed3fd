# The two commands users need: `make run` and `make test`.
PRESET ?= default
CMAKE_ARGS ?=
BUILD := build/$(PRESET)
APP := $(BUILD)/app

.PHONY: all deps configure build run test test-asan bench fuzz format screenshots clean

all: build

deps:
	@tools/install-deps

configure: deps
	@cmake --preset $(PRESET) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	cd $(APP) && ./Slikwijzer

test: build
	ctest --preset $(PRESET)

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

bench: build
	@tools/run-benchmarks $(BUILD)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
