# Convenience wrapper around CMake. `make run` and `make test` do all the set-up.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
FUZZ_SECONDS ?= 60

WIN_BUILD ?= build-windows

.PHONY: all deps build run test test-asan bench fuzz screenshot package clean \
	windows windows-package test-windows

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quorvane "$(CURDIR)/examples/firmware.lst"

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON -DQUORVANE_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
		UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The Debian package (CPack), in $(BUILD)/package.
package: build
	cmake --build $(BUILD) --target package

# Remakes docs/images/main-window.png under a virtual X server.
screenshot: build
	@./scripts/install-deps.sh --screenshot
	./scripts/screenshot.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; done

# Every fuzz target starts from its own corpus plus the examples as seeds.
FUZZ_TARGETS ?= dwarf elf ini listing store
fuzz:
	@./scripts/install-deps.sh --fuzz
	cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_CXX_COMPILER=clang++ -DQUORVANE_FUZZ=ON -DQUORVANE_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@for f in $(FUZZ_TARGETS); do echo "== fuzz_$$f"; mkdir -p $(FUZZ_BUILD)/corpus-$$f; \
		$(FUZZ_BUILD)/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) $(FUZZ_BUILD)/corpus-$$f examples || exit 1; done

# Windows: cross-built with mingw-w64 against a Qt for Windows that scripts/windows-qt.sh
# builds once into a cache shared by every clone (/var/cache/quorvane), then run under Wine.
# $(WIN_BUILD)/deploy holds the programs with every DLL and plugin they need.
$(WIN_BUILD)/qt-prefix:
	@mkdir -p $(WIN_BUILD)
	./scripts/windows-qt.sh --print-prefix > $@.tmp && mv $@.tmp $@

$(WIN_BUILD)/CMakeCache.txt: $(WIN_BUILD)/qt-prefix
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/scripts/mingw-w64-x86_64-posix.cmake \
		-DCMAKE_PREFIX_PATH="$$(cat $(WIN_BUILD)/qt-prefix)" \
		-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
		-DQUORVANE_BENCH=OFF

windows: $(WIN_BUILD)/CMakeCache.txt
	@./scripts/windows-qt.sh >/dev/null # the packages, and Qt when the cache is gone
	cmake --build $(WIN_BUILD) -j $(JOBS)
	rm -rf $(WIN_BUILD)/deploy
	cmake --install $(WIN_BUILD) --prefix $(CURDIR)/$(WIN_BUILD)/deploy --strip

# The zip and the NSIS installer, in $(WIN_BUILD)/package.
windows-package: windows
	cd $(WIN_BUILD) && cpack -C Release

# The test suite under Wine (headless, Qt's offscreen platform).
test-windows: windows
	./scripts/test-windows.sh $(WIN_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
