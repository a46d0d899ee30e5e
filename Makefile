# Kovlink: the on-board software of a drone's wireless data link.
#
#   make build    set up, build the release tree and lay out a unit's image in build/image
#   make test     build, check the include layers, then run the unit and system tests, each inside a simulated
#                 board
#   make format   format the C++ sources
#   make run      build, then start an air and a ground unit joined by the simulated radio (scripts/link)
#   make bench    build, then print the benchmarks' figures (kov's forwarding, rvxd, the daemons' cost, the
#                 serial link through two paired units, the dump collector's rates, the log agents' trace
#                 and relay rates, the factory audio loops' CPU)
#   make fuzz     build the libFuzzer targets with clang (build/fuzz) and run each FUZZ_SECONDS on a board
#
# PRESET=asan or PRESET=tsan builds and tests with sanitizers (build/asan, build/tsan).
# The asan tree leaves out UBSan's vptr check: what ships has no RTTI, and a test (built with RTTI) that links
# it may get the checked copy of a template shared with shipped code, which then reports every shipped object.

PRESET ?= release
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)
# Tests mostly wait on time-outs, so even a small machine runs four side by side.
TEST_JOBS ?= $(shell j=$(JOBS); echo $$(( j < 4 ? 4 : j )))
# ccache is looked up when a tree is configured, after the set-up has installed it: so a fresh machine's first
# build already fills the cache, and the next make reuses that build instead of compiling everything again.
CCACHE = $$(command -v ccache)
# Worktrees share one cache: paths below the tree are hashed relative to it.
export CCACHE_BASEDIR := $(CURDIR)
# Sanitizer reports end the process with an error, which fails the test that saw it.
export ASAN_OPTIONS ?= abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS ?= halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1

.PHONY: all setup build test unit system format check-format clean run bench fuzz fuzz-build

all: build

setup:
	@scripts/setup

build: setup
	@KOVLINK_CCACHE=$(CCACHE) cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)
	@cmake --install $(BUILD) >/dev/null
	@mkdir -p $(BUILD)/image/system/bin $(BUILD)/image/system/lib $(BUILD)/image/etc
	@ln -sfn $(PRESET)/image build/image-$(PRESET)
	@[ "$(PRESET)" != release ] || ln -sfn release/image build/image

test: build
	@scripts/check-layers
	@python3 sim/radio/userns.py check
	@ctest --preset $(PRESET) -j $(TEST_JOBS)
	@$(MAKE) --no-print-directory system

# pytest's status 5 means that it found no test, which is no failure while a tree has none yet.
# The end-to-end tests of two linked units come last, two at a time: each boots two whole units, and their
# time limits are meant for a machine that is not also running every other test.
system:
	@if [ -d tests ]; then KOVLINK_BUILD=$(CURDIR)/$(BUILD) build/venv/bin/pytest -q -n $(TEST_JOBS) tests \
		--ignore=tests/link || [ $$? -eq 5 ]; fi
	@if [ -d tests/link ]; then KOVLINK_BUILD=$(CURDIR)/$(BUILD) build/venv/bin/pytest -q -n 2 tests/link \
		|| [ $$? -eq 5 ]; fi

run: build
	@scripts/link

bench: build
	@bench/kov/run-kov-bench $(BUILD)
	@bench/link/run-link-bench $(BUILD)
	@echo
	@bench/link/run-serial-bench $(BUILD)
	@echo
	@build/venv/bin/python bench/qv-dump/run-dump-bench $(BUILD)
	@echo
	@build/venv/bin/python bench/elog/run-elog-bench $(BUILD)
	@echo
	@build/venv/bin/python bench/agents/run-agents-bench $(BUILD)
	@echo
	@build/venv/bin/python bench/fxt/run-fxt-bench $(BUILD)
	@echo
	@bench/audio/run-audio-loop-bench $(BUILD)

FUZZ_SECONDS ?= 300
FUZZ_TARGETS := fuzz-command-values fuzz-at-replies fuzz-at-params fuzz-mux-frames fuzz-decryption \
	fuzz-kov-receive-master fuzz-kov-receive-slave fuzz-zor-commands-master fuzz-zor-commands-slave fuzz-fxt-atoms
# The shipped code has no RTTI, which the vptr check needs.
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all \
	-fno-omit-frame-pointer

fuzz-build: setup
	@cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DKOVLINK_FUZZ=ON -DKOVLINK_WERROR=$(KOVLINK_WERROR) \
		-DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) \
		"-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" \
		"-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

# Each target runs on a board of its own, seeded from fuzz/corpus/ (the air and ground builds of one target share
# their seeds); its corpus and any crash input stay in build/fuzz/data/<target>.
fuzz: build fuzz-build
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p build/fuzz/data/$$t/corpus; \
		seeds=$${t%-master}; seeds=$${seeds%-slave}; \
		echo "== $$t ($(FUZZ_SECONDS) s)"; \
		scripts/board --data build/fuzz/data/$$t -- $(CURDIR)/build/fuzz/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) \
			-print_final_stats=1 -artifact_prefix=/data/ /data/corpus $(CURDIR)/fuzz/corpus/$$seeds || exit 1; \
	done

format:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format -i

check-format:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

clean:
	rm -rf build/release build/asan build/tsan build/image build/image-*
