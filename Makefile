# make demo: run the module on the built-in typical platform, through every boot.
# make test: build the module three ways (host 64-bit, host 32-bit, i386
#            freestanding with gcc and with clang) plus a sanitizer build, and
#            run every test.
JOBS ?= $(shell nproc)
PRESETS_TEST := host64 host32 asan i386 i386-clang

.PHONY: all deps demo test bench report fuzz install pictures clean build-host64 build-host32 build-asan build-i386 build-i386-clang

all: build-host64

deps:
	@scripts/ensure-deps

# A phony target takes no pattern rule, so each build is spelled out.
define build_preset
	@cmake --preset $(1) >/dev/null
	@cmake --build --preset $(1) -j $(JOBS)
endef

build-host64: deps
	$(call build_preset,host64)
build-host32: deps
	$(call build_preset,host32)
build-asan: deps
	$(call build_preset,asan)
# The board image test runs the host tool, so the i386 build comes after host64.
build-i386: deps build-host64
	$(call build_preset,i386)
# The second compiler: the module object and its trace runner, built by clang.
build-i386-clang: deps
	$(call build_preset,i386-clang)

# The command alone, in a tree of its own (preset demo: -O2 as host64, no
# debug information): no test, benchmark or firmware image is built, and only
# the compiler and the command's four libraries are installed.
demo:
	@scripts/ensure-deps demo
	@cmake --preset demo >/dev/null
	@cmake --build --preset demo -j $(JOBS)
	build/demo/tools/linkinit-sim run

# The firmware tests (firmware/CMakeLists.txt) build SeaBIOS and OVMF against
# the package installed into the build tree; both builds start here, beside
# the other presets' tests, and the i386 tests find them done (or wait).
PACKAGE_PREFIX := $(CURDIR)/build/package
FIRMWARE_OUT := $(CURDIR)/build/i386/firmware
test: $(addprefix build-,$(PRESETS_TEST))
	@scripts/ensure-deps firmware
	@$(MAKE) --no-print-directory install PREFIX=$(PACKAGE_PREFIX) >/dev/null
	@for fw in seabios edk2; do \
	  JOBS=4 firmware/build-firmware.sh $$fw $(CURDIR)/build/firmware-sources $(PACKAGE_PREFIX) \
	    $(FIRMWARE_OUT)/$$fw $(FIRMWARE_OUT)/linkinit-module.o >$(FIRMWARE_OUT)/$$fw-prebuild.log 2>&1 & \
	done
	@set -e; for p in $(PRESETS_TEST); do \
	  echo "== tests: $$p"; ctest --preset $$p -j $(JOBS); \
	done

bench: build-host64
	build/host64/bench/linkinit-bench

report: build-i386 build-i386-clang
	@scripts/ensure-deps firmware
	@$(MAKE) --no-print-directory install PREFIX=$(PACKAGE_PREFIX) >/dev/null
	@scripts/report

fuzz: deps
	@scripts/fuzz

# The package from both trees into one prefix (docs/integrating.md): only
# the targets whose files are installed are built (the module object and its
# archive; the host library, the command and its manual page), no test.
PREFIX ?= /usr/local
install:
	@scripts/ensure-deps install
	@cmake --preset i386 >/dev/null
	@cmake --build --preset i386 -j $(JOBS) --target linkinit_module_archive
	@cmake --preset host64 >/dev/null
	@cmake --build --preset host64 -j $(JOBS) --target linkinit linkinit-sim linkinit-sim-docs
	cmake --install build/i386 --prefix $(PREFIX)
	cmake --install build/host64 --prefix $(PREFIX)

# The examples' topologies after a run, as committed in docs/pictures/.
pictures: build-host64
	@mkdir -p docs/pictures
	@set -e; for f in examples/*.toml; do \
	  build/host64/tools/linkinit-sim draw $$f --after-run -o docs/pictures/$$(basename $$f .toml).svg; \
	done; echo "docs/pictures: $$(ls docs/pictures | wc -l) pictures"

clean:
	rm -rf build
