# The two commands of this project; both install what is missing first.
#   make test   builds both presets and runs every test, native and under Wine
#   make demo   builds the plug-ins and runs the demonstration
#   make bench  runs the benchmarks, natively and under Wine
JOBS ?= $(shell nproc)

.PHONY: test demo bench setup native win32 clean

setup:
	@bash tools/setup.sh

native: setup
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

win32: setup
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

test: native win32
	ctest --preset native -j $(JOBS)
	ctest --preset win32 -j $(JOBS)
	@bash tools/check-imports.sh build/win32/bin

demo: win32
	@bash tools/demo.sh

bench: native win32
	@bash tools/bench.sh

clean:
	rm -rf build
