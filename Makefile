.PHONY: test tsan demo tour deps release

JOBS := $(shell nproc)

deps:
	scripts/install-deps

test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNHOLD_SANITIZE=ON -DTARNHOLD_WERROR=ON
	cmake --build build/test
	ctest --test-dir build/test --output-on-failure -j"$(JOBS)"

# The thread tree: the subsystems that run worker threads, under
# ThreadSanitizer; any report fails the test it comes from.
tsan: deps
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNHOLD_TSAN=ON
	cmake --build build/tsan
	ctest --test-dir build/tsan --output-on-failure -j"$(JOBS)" -L '^(storage|libfiles|engine)$$'

# The release tree, which the demo, the tour and the benchmarks run from.
release: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNHOLD_TESTS=OFF -DTARNHOLD_BENCH=ON
	cmake --build build/release

# The main job: a library kept current from its parent, CIDs kept current
# from the library, in four short steps. Its folder in the release tree is
# made afresh each time.
demo: release
	rm -rf build/release/demo
	scripts/demo build/release build/release/demo

# The internals, one tool after another.
tour: release
	TARNHOLD_ROOT="$(CURDIR)/build/release/tour" scripts/tour build/release
