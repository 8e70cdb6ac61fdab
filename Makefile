# The commands a person types; CMake does the building underneath.
#   make                 build into build/
#   make test            install what is missing, build, run every test
#   make test-sanitize   the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   make demo            show the tool at work on a private headless desktop
#   make bench           time it against its peers
#   make fuzz            fuzz runs, the Wayland toplevel list and sway's tree, FUZZ_SECONDS (60)
#                        each
#   make test-fresh      make demo and make test in fresh minimal Debian 12 and 13 roots (as root)
#   make windows         cross-build build-windows/appquit.exe with mingw-w64
#   make test-windows    its tests under wine on a private Xvfb
#   make install         PREFIX=/usr/local DESTDIR=
#   make uninstall       removes what make install put in place (the same DESTDIR)
#   make gnome-extension the GNOME Shell extension as zips for gnome-extensions install
#   make deb             the Debian package, build/deb/appquit_VERSION_ARCH.deb, checked by lintian

PREFIX ?= /usr/local
export DESTDIR
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: gnome-extension deb all deps test test-sanitize test-fresh demo bench fuzz windows test-windows install uninstall clean format

all: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

deps:
	@scripts/install-deps.sh test

# Configured again, so that tests skipped for want of GoogleTest are found once it is installed.
test: deps
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	$(MAKE) all
	cd $(BUILD) && ctest --output-on-failure --no-tests=error

test-sanitize: deps
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DAPPQUIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# Proves that the two commands above, and the Windows tests, need nothing but a fresh machine of
# each Debian release named: DEBIAN=unstable for the newest desktops.
DEBIAN ?= bookworm trixie
test-fresh:
	DEBIAN="$(DEBIAN)" scripts/fresh-machine.sh $(BUILD)

demo: deps
	$(MAKE) all
	scripts/demo.sh $(BUILD)

bench:
	@scripts/install-deps.sh bench
	$(MAKE) all BUILD=build-bench CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Release -DAPPQUIT_BENCH=ON"
	bench/run.sh build-bench

# Each target fuzzes for FUZZ_SECONDS; new inputs go to build-fuzz/, and the kept corpus runs
# first, as regression inputs.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = run:tests/fuzz/corpus toplevels:tests/fuzz/toplevels_corpus \
	sway_tree:tests/fuzz/sway_tree_corpus
fuzz:
	@scripts/install-deps.sh fuzz
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DAPPQUIT_FUZZ=ON \
		-DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target fuzz_run fuzz_toplevels fuzz_sway_tree
	set -e; for t in $(FUZZ_TARGETS); do \
		name=$${t%%:*} corpus=$${t#*:}; \
		rm -rf build-fuzz/corpus-$$name && mkdir -p build-fuzz/corpus-$$name $$corpus; \
		build-fuzz/tests/fuzz/fuzz_$$name -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
			-rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/$$name- \
			build-fuzz/corpus-$$name $$corpus; \
	done

WINDOWS_BUILD ?= build-windows
windows:
	@scripts/install-deps.sh windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target appquit

# The Windows tests are built for Windows; the driver that runs them under wine is a Linux one.
test-windows: windows deps
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target windows_tests
	$(BUILD)/tests/windows_tests --windows-build=$(abspath $(WINDOWS_BUILD))

# The two zips, build/UUID.shell-extension.zip (GNOME 45 and later; 43 and 44).
gnome-extension: $(BUILD)/Makefile
	cmake --build $(BUILD) --target gnome-extension
	@ls $(BUILD)/*.shell-extension.zip

# Stripped: KWin reads and hashes the whole binary each time it connects.
install: all
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

uninstall:
	cmake --build $(BUILD) --target uninstall

format:
	clang-format -i app/*.cpp app/*.h platform/*.h platform/*.cpp platform/*/*.cpp platform/*/*.h \
		tests/*.cpp tests/*.h tests/support/*.cpp tests/support/*.h tests/fuzz/*.cpp bench/*.cpp

clean:
	rm -rf build build-sanitize build-bench build-fuzz build-windows

deb:
	@scripts/install-deps.sh deb
	scripts/build-deb.sh $(BUILD)/deb
