# Thin front door: install what is missing, configure, build, then run or test.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The loopback port of the maker's local service, for a port another program
# holds: `make run SKARVEL_MAKER_PORT=27900`. Once given it is kept in
# PORT_FILE, in the source folder where `make clean` does not reach (git
# ignores it), and every later build takes it from there, so a clean build
# talks to, and replaces, the service the earlier one left on that port. The
# program's hosts and the service follow it.
PORT_FILE = .maker-port
ifeq ($(origin SKARVEL_MAKER_PORT),undefined)
SKARVEL_MAKER_PORT := $(shell head -n 1 $(PORT_FILE) 2>/dev/null)
else
KEEP_PORT = $(SKARVEL_MAKER_PORT)
endif
PORT_FLAG = $(if $(SKARVEL_MAKER_PORT),-DSKARVEL_MAKER_PORT=$(SKARVEL_MAKER_PORT))
# ccache (installed by deps) unless a launcher is chosen, so the second
# build the update test makes (scripts/publish-update.sh) reuses this one's
# objects.
USE_CCACHE = $$(command -v ccache >/dev/null && [ -z "$$CMAKE_CXX_COMPILER_LAUNCHER" ] && \
	echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: deps configure build run test bench deb clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(PORT_FLAG) $(USE_CCACHE)
	$(if $(KEEP_PORT),echo '$(KEEP_PORT)' >$(PORT_FILE))

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# A developer build makes sure its own maker's local service answers first
# (see scripts/maker-service-up.sh.in).
run: build
	bash $(BUILD)/run-dev.sh

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

# A Debian package of the installed layout: $(BUILD)/skarvel_<version>_<arch>.deb.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
