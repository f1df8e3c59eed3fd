# The two commands users need: `make run` and `make test`.
PRESET ?= default
CMAKE_ARGS ?=
BUILD := build/$(PRESET)
APP := $(BUILD)/app

.PHONY: all deps configure build run test test-asan test-tsan bench fuzz format format-check screenshots screenshots-wm package package-check clean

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

test-tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

# A Debian package of both programs and their data, in build/<preset>/.
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls $(CURDIR)/$(BUILD)/slikwijzer_*.deb

# Installs that package on this machine, checks the installed programs and removes it again.
package-check: build
	ctest --preset package

bench: build
	@tools/run-benchmarks $(BUILD)

# The workbook reader under libFuzzer with AddressSanitizer and UBSan; the corpus grows in
# build/fuzz/corpus, seeded with the committed workbook fixtures.
FUZZ_SECONDS ?= 600
FUZZ_DIR := build/fuzz

fuzz: deps
	@cmake --preset fuzz $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset fuzz
	@mkdir -p $(FUZZ_DIR)/corpus
	@cp -n tests/fixtures/catalogue/fuzz_seeds/* $(FUZZ_DIR)/corpus/
	LSAN_OPTIONS=suppressions=tests/catalogue/fuzz_xlsx_reader.lsan.supp \
	  $(FUZZ_DIR)/tests/catalogue/fuzz_xlsx_reader -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -print_final_stats=1 $(FUZZ_DIR)/corpus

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

screenshots-wm: build
	@tools/wm-screenshots $(APP) docs/screenshots/wm
	@ls docs/screenshots/wm/*.png

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

format-check: deps
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror

clean:
	rm -rf build
