# The two commands of this project; both install what is missing first.
#   make test   builds the three presets and runs every test: native, sanitized
#               with bounded fuzzing (FUZZ_SECONDS=N a target, default 60), and
#               under Wine
#   make demo   builds the stand-in host with the plug-ins (win32) and the
#               GStreamer element (native), and runs the demonstration
#   make bench  runs the benchmarks, natively and under Wine
#   make run-host  opens the stand-in host's window (needs a display);
#                  ARGS="--channels 20 --progressive" passes options to the host
#   make long-run  the long run: the stand-in host under Wine for 100 000 pictures of random
#                  actions, then checks of memory, settings and logs (PICTURES=N SEED=S)
#   make dist   the release files in dist/: the Windows archives, the Debian
#               package of the GStreamer plug-ins, the source tarball
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PICTURES ?= 100000
SEED ?= 1
ARGS ?=

.PHONY: test demo run-host bench long-run dist setup native asan win32 host clean

setup:
	@bash tools/setup.sh

native: setup
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

asan: setup
	cmake --preset asan -DFUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	cmake --build --preset asan -j $(JOBS)

win32: setup
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

# The stand-in host and what it loads: the plug-ins and util.dll, no tests.
host: setup
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS) --target standin_host

# Under many parallel test programs, Wine now and then crashes a program at its
# exit, after it has passed (SIGSEGV of the wine process, seen with test
# programs of every kind): a win32 test that fails is run once more.
test: native asan win32
	@bash tools/check-imports.sh build/win32/bin
	ctest --preset native -j $(JOBS)
	ctest --preset asan -j $(JOBS) -LE fuzz
	@bash tools/fuzz-tests.sh
	ctest --preset win32 -j $(JOBS) --repeat until-pass:2
	@JOBS=$(JOBS) bash tools/dist.sh
	@bash tools/release-test.sh

demo: host
	@JOBS=$(JOBS) bash tools/demo.sh

run-host: host
	@bash tools/run-host.sh $(ARGS)

long-run: host
	@bash tools/long-run.sh $(PICTURES) $(SEED)

dist: win32
	@JOBS=$(JOBS) bash tools/dist.sh

bench: native win32
	@bash tools/bench.sh

clean:
	rm -rf build
