# The commands a person types; CMake does the building underneath.
#   make                 build into build/
#   make test            install what is missing, build, run every test
#   make test-sanitize   the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   make demo            show the tool at work on a private headless desktop
#   make bench           time it against its peers
#   make fuzz            fuzz a run for FUZZ_SECONDS (60) under the sanitizers
#   make test-fresh      make demo and make test in a fresh minimal Debian root (as root)
#   make install         PREFIX=/usr/local DESTDIR=

PREFIX ?= /usr/local
export DESTDIR
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps test test-sanitize test-fresh demo bench fuzz install clean format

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

# Proves that the two commands above need nothing but a fresh machine.
test-fresh:
	scripts/fresh-machine.sh $(BUILD)

demo: deps
	$(MAKE) all
	scripts/demo.sh $(BUILD)

bench:
	@scripts/install-deps.sh bench
	$(MAKE) all BUILD=build-bench CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Release -DAPPQUIT_BENCH=ON"
	bench/run.sh build-bench

FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps.sh fuzz
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DAPPQUIT_FUZZ=ON -DBUILD_TESTING=OFF \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target fuzz_run
	rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus
	# New inputs go to build-fuzz/corpus; the kept corpus runs first, as regression inputs.
	build-fuzz/tests/fuzz/fuzz_run -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 \
		-print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus tests/fuzz/corpus

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

format:
	clang-format -i app/*.cpp app/*.h platform/*.h platform/x11/*.cpp platform/x11/*.h \
		tests/*.cpp tests/*.h tests/support/*.cpp tests/support/*.h

clean:
	rm -rf build build-sanitize build-bench build-fuzz
