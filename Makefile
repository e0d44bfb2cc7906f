# make demo: run the module on the built-in typical platform, through every boot.
# make test: build the module three ways (host 64-bit, host 32-bit, i386
#            freestanding) plus a sanitizer build, and run every test.
JOBS ?= $(shell nproc)
PRESETS_TEST := host64 host32 asan i386

.PHONY: all deps demo test bench report fuzz clean $(addprefix build-,$(PRESETS_TEST))

all: build-host64

deps:
	@scripts/ensure-deps

build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build --preset $* -j $(JOBS)

demo: build-host64
	build/host64/tools/linkinit-sim run

test: $(addprefix build-,$(PRESETS_TEST))
	@set -e; for p in $(PRESETS_TEST); do \
	  echo "== tests: $$p"; ctest --preset $$p -j $(JOBS); \
	done

bench: build-host64
	build/host64/bench/linkinit-bench

report: build-i386
	@scripts/report

fuzz: deps
	@scripts/fuzz

clean:
	rm -rf build
