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

# The workbook reader under libFuzzer with AddressSanitizer and UBSan; the corpus grows in
# build/fuzz/corpus, seeded with the committed workbook fixtures.
FUZZ_SECONDS ?= 600
FUZZ_DIR := build/fuzz
FUZZ_SOURCES := tests/catalogue/fuzz_xlsx_reader.cpp $(wildcard catalogue/xlsx/*.cpp) common/diagnostic_log.cpp

fuzz: deps
	@mkdir -p $(FUZZ_DIR)/corpus
	clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
	  -I. -DSPDLOG_COMPILED_LIB -DSPDLOG_SHARED_LIB -DSPDLOG_FMT_EXTERNAL $(FUZZ_SOURCES) \
	  $$(pkg-config --cflags --libs libzip libgsf-1 libcrypto) -lpugixml -lspdlog -lfmt -o $(FUZZ_DIR)/fuzz_xlsx_reader
	@cp -n tests/fixtures/catalogue/fuzz_seeds/* $(FUZZ_DIR)/corpus/ 2>/dev/null || true
	LSAN_OPTIONS=suppressions=tests/catalogue/fuzz_xlsx_reader.lsan.supp \
	  $(FUZZ_DIR)/fuzz_xlsx_reader -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_DIR)/corpus

# The start page and the three questionnaire pages, taken by the real program under a virtual
# display at both reference sizes.
SCREENSHOT_SIZES := 1920x1080 1366x768
screenshots: build
	@mkdir -p docs/screenshots
	@for size in $(SCREENSHOT_SIZES); do \
	  (cd $(APP) && SLIKWIJZER_SCREENSHOTS="$(CURDIR)/docs/screenshots" SLIKWIJZER_SCREENSHOT_TAG=$$size \
	    xvfb-run -a -s "-screen 0 $${size}x24" ./Slikwijzer >/dev/null) || exit 1; \
	done
	@ls docs/screenshots/*.png

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
