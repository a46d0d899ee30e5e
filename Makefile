# Kovlink: the on-board software of a drone's wireless data link.
#
#   make build    set up, build the release tree and lay out a unit's image in build/image
#   make test     build, then run the unit and system tests, each inside a simulated board
#   make format   format the C++ sources
#   make run      build, then start an air and a ground unit joined by the simulated radio (scripts/link)
#
# PRESET=asan or PRESET=tsan builds and tests with sanitizers (build/asan, build/tsan).

PRESET ?= release
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)
export KOVLINK_CCACHE := $(shell command -v ccache)
# Worktrees share one cache: paths below the tree are hashed relative to it.
export CCACHE_BASEDIR := $(CURDIR)
# Sanitizer reports end the process with an error, which fails the test that saw it.
export ASAN_OPTIONS ?= abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS ?= halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1

.PHONY: all setup build test unit system format check-format clean run

all: build

setup:
	@scripts/setup

build: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)
	@cmake --install $(BUILD) >/dev/null
	@mkdir -p $(BUILD)/image/system/bin $(BUILD)/image/system/lib $(BUILD)/image/etc
	@ln -sfn $(PRESET)/image build/image-$(PRESET)
	@[ "$(PRESET)" != release ] || ln -sfn release/image build/image

test: build
	@ctest --preset $(PRESET) -j $(JOBS)
	@$(MAKE) --no-print-directory system

# pytest's status 5 means that it found no test, which is no failure while a tree has none yet.
system:
	@if [ -d tests ]; then KOVLINK_BUILD=$(CURDIR)/$(BUILD) build/venv/bin/pytest -q -n $(JOBS) tests \
		|| [ $$? -eq 5 ]; fi

run: build
	@scripts/link

format:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format -i

check-run: build
	@scripts/link

format:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

clean:
	rm -rf build/release build/asan build/tsan build/image build/image-*
