# The two commands users need: `make run` and `make test`.
PRESET ?= default
CMAKE_ARGS ?=
BUILD := build/$(PRESET)
APP := $(BUILD)/app

.PHONY: all deps configure build run test test-asan test-tsan bench fuzz format format-check screenshots screenshots-wm package package-check windows-deps windows windows-package windows-test clean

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

# 64-bit Windows, cross-built with MinGW-w64 into build/windows: the libraries from Debian's
# sources into a cache of their own (tools/windows-deps, long the first time only), the
# program directory's data as the Linux build writes it, then the programs and tests.
WINDOWS := build/windows
windows-deps:
	@tools/install-deps --windows
	@tools/windows-deps

windows: windows-deps configure
	@cmake --build --preset $(PRESET) --target slik_appdata slik_images
	@# A rebuilt library lies in a new folder: configured afresh, so that nothing found in the
	@# old one is kept.
	@prefixes="$$(tools/windows-deps --prefixes)"; fresh=""; \
	  [ "$$(cat $(WINDOWS)/.deps-prefixes 2>/dev/null)" = "$$prefixes" ] || fresh=--fresh; \
	  cmake --preset windows $$fresh -DCMAKE_PREFIX_PATH="$$prefixes" \
	    -DSLIK_APPDATA_FROM="$(CURDIR)/$(APP)" $(CMAKE_ARGS) >/dev/null && \
	  echo "$$prefixes" >$(WINDOWS)/.deps-prefixes
	@cmake --build --preset windows

# The installer Slikwijzer-<version>-setup.exe and the portable zip, in build/windows/.
windows-package: windows
	@tools/windows-package $(WINDOWS)

# Under Wine: the non-GUI tests, the CLI's golden batches, the report, and the installer
# installed, used and removed again in a fresh Wine prefix.
windows-test: windows-package
	@tools/windows-test $(WINDOWS)

bench: build
	@tools/run-benchmarks $(BUILD)

# The fuzz targets under libFuzzer with AddressSanitizer and UBSan, FUZZ_SECONDS each, one
# after the other: the workbook reader, the CLI's answers input and the benchmark loader. Each corpus grows in build/fuzz/corpus/<target>, seeded with the target's
# committed seeds; a finding stops the run and is written to build/fuzz/findings/<target>.
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?= fuzz_xlsx_reader fuzz_answers_input fuzz_benchmark_loader
FUZZ_DIR := build/fuzz
fuzz_dir_fuzz_xlsx_reader := catalogue
fuzz_dir_fuzz_answers_input := cli
fuzz_dir_fuzz_benchmark_loader := scoring
# libgsf leaks on some malformed compound files inside its own open call.
fuzz_env_fuzz_xlsx_reader := LSAN_OPTIONS=suppressions=tests/catalogue/fuzz_xlsx_reader.lsan.supp

define fuzz_run
@test -n "$(fuzz_dir_$(1))" || { echo "unknown fuzz target: $(1)" >&2; exit 2; }
@mkdir -p $(FUZZ_DIR)/corpus/$(1) $(FUZZ_DIR)/findings/$(1)
@cp -n tests/fixtures/$(fuzz_dir_$(1))/fuzz_seeds/* $(FUZZ_DIR)/corpus/$(1)/
$(fuzz_env_$(1)) $(FUZZ_DIR)/tests/$(fuzz_dir_$(1))/$(1) -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/findings/$(1)/ \
  $(FUZZ_DIR)/corpus/$(1)

endef

fuzz: deps
	@cmake --preset fuzz $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset fuzz
	$(foreach target,$(FUZZ_TARGETS),$(call fuzz_run,$(target)))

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
